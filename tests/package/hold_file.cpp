// Holds a file open as another program may while an install runs: an
// editor, a backup agent or a virus scanner, with the access and the
// sharing it chose.
//
//   hold_file ACCESS SHARING FILE FLAG
//
// ACCESS is read, write or delete, SHARING none, read, write or delete,
// each several joined by '+' ("read+write"). Once FILE is open it makes the
// file FLAG, and keeps FILE open until FLAG is gone.
//
// Exit status: 0 held and let go; 1 bad arguments; 2 the system refused,
// its code printed.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct word {
    const wchar_t* name;
    DWORD access, sharing;
};

const word words[] = {
    {L"read", GENERIC_READ, FILE_SHARE_READ},
    {L"write", GENERIC_WRITE, FILE_SHARE_WRITE},
    {L"delete", DELETE, FILE_SHARE_DELETE},
    {L"none", 0, 0},
};

// The flags `text` names ('+' between words); false for a word not known.
bool flags_of(const wchar_t* text, bool sharing, DWORD& flags) {
    flags = 0;
    std::wstring rest = text;
    for (;;) {
        std::size_t cut = rest.find(L'+');
        std::wstring name = rest.substr(0, cut);
        bool known = false;
        for (const auto& w : words) {
            if (name != w.name || (!sharing && w.access == 0)) continue;
            flags |= sharing ? w.sharing : w.access;
            known = true;
        }
        if (!known) return false;
        if (cut == std::wstring::npos) return true;
        rest = rest.substr(cut + 1);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD access = 0, sharing = 0;
    if (argc != 5 || !flags_of(argv[1], false, access) || !flags_of(argv[2], true, sharing)) {
        std::fputws(L"usage: hold_file read|write|delete[+...] none|read|write|delete[+...] FILE FLAG\n", stderr);
        return 1;
    }
    HANDLE file = CreateFileW(argv[3], access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fwprintf(stderr, L"hold_file: %ls: %lu\n", argv[3], GetLastError());
        return 2;
    }
    HANDLE flag = CreateFileW(argv[4], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (flag == INVALID_HANDLE_VALUE) {
        std::fwprintf(stderr, L"hold_file: %ls: %lu\n", argv[4], GetLastError());
        return 2;
    }
    CloseHandle(flag);
    while (GetFileAttributesW(argv[4]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
    CloseHandle(file);
    return 0;
}
