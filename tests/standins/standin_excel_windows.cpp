// The Windows stand-in for excel.exe: writes down how it was started, then
// exits 0; with no record file named it exits 0 at once.
//
// The record goes to the file named by MIVO_STANDIN_RECORD_<NAME>, NAME
// being this program's file name without extension in capitals (so a copy
// planted as Program.exe reads MIVO_STANDIN_RECORD_PROGRAM), or else by
// MIVO_STANDIN_RECORD. It is one UTF-8 JSON object:
//   {"module": ..., "command_line": ..., "args": [...], "current_dir": ...,
//    "startup_flags": ..., "show_window": ...}
// the last two STARTUPINFO's dwFlags and wShowWindow as numbers: how the
// starter asked for the window to be shown.
// written to "<file>.tmp" first and then moved into place, so a reader that
// sees the file sees all of it.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "../wine/record_file.h"

namespace {

using mivo_test::json_string;
using mivo_test::write_file;


std::wstring module_path() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

std::wstring current_dir() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, &dir[0]);
    dir.resize(length);
    return dir;
}

std::wstring environment(const std::wstring& name) {
    DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name.c_str(), &value[0], size);
    value.resize(length);
    return value;
}

// The record file for this copy of the program.
std::wstring record_file(const std::wstring& module) {
    std::wstring name = module.substr(module.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find_last_of(L'.'));
    CharUpperW(&name[0]);
    std::wstring own = environment(L"MIVO_STANDIN_RECORD_" + name);
    return own.empty() ? environment(L"MIVO_STANDIN_RECORD") : own;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring module = module_path();
    const std::wstring target = record_file(module);
    if (target.empty()) return 0;

    const wchar_t* command_line = GetCommandLineW();
    std::string record = "{\"module\": " + json_string(module) +
                         ", \"command_line\": " + json_string(command_line) + ", \"args\": [";
    int count = 0;
    if (wchar_t** args = CommandLineToArgvW(command_line, &count)) {
        for (int i = 0; i < count; ++i) {
            if (i) record += ", ";
            record += json_string(args[i]);
        }
        LocalFree(args);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    record += "], \"current_dir\": " + json_string(current_dir()) +
              ", \"startup_flags\": " + std::to_string(startup.dwFlags) +
              ", \"show_window\": " + std::to_string(startup.wShowWindow) + "}\n";

    const std::wstring temporary = target + L".tmp";
    if (!write_file(temporary, record)) return 10;
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 11;
    return 0;
}
