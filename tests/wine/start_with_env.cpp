// Starts a program with entries added to its environment, as cmd.exe hands
// on the directory it remembers for each drive ("=D:=D:\old"), waits for it
// and exits with its exit status, which it also prints to standard error
// ("start_with_env: PROGRAM ended with status N"): a status of this program
// without that line is not the program's.
//
//   start_with_env [NAME=VALUE ...] -- PROGRAM
//
// Each NAME=VALUE replaces any entry of that name in this program's own
// environment; a name may begin with "=" (the entry "=M:=M:\gone" is named
// "=M:"). PROGRAM is started with its path, quoted, as the whole command
// line, in this program's current directory.
//
// Exit status: PROGRAM's, or 120 bad arguments, 121 PROGRAM could not be
// started, 122 its status could not be read.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The name of an entry: up to the first "=" after its first character, so
// that "=M:=M:\gone" is named "=M:".
std::wstring name_of(const std::wstring& entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> added;
    int i = 1;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) added.push_back(argv[i]);
    if (i + 2 != argc) {
        std::fputws(L"usage: start_with_env [NAME=VALUE ...] -- PROGRAM\n", stderr);
        return 120;
    }
    const std::wstring program = argv[i + 1];

    std::vector<std::wstring> entries;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* at = own; *at; at += std::wcslen(at) + 1) {
            std::wstring entry = at;
            bool replaced = std::any_of(added.begin(), added.end(), [&](const std::wstring& a) {
                return same_name(name_of(a), name_of(entry));
            });
            if (!replaced) entries.push_back(entry);
        }
        FreeEnvironmentStringsW(own);
    }
    entries.insert(entries.end(), added.begin(), added.end());
    // The system keeps the block sorted by name, the "=X:" entries first.
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(name_of(a).c_str(), -1, name_of(b).c_str(), -1, TRUE) ==
               CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) block += entry + L'\0';
    block += L'\0';

    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, &block[0], nullptr, &startup, &process)) {
        std::fwprintf(stderr, L"start_with_env: cannot start %ls: %lu\n", program.c_str(),
                      GetLastError());
        return 121;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hProcess);
    if (!known) return 122;
    std::fwprintf(stderr, L"start_with_env: %ls ended with status %lu\n", program.c_str(), status);
    return static_cast<int>(status);
}
