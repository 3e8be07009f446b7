// Host services on Windows: the wide API throughout, UTF-8 inside the
// program and UTF-16 at this edge. Failure codes are GetLastError values
// with the system's description in the user's language.

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "host/failure.h"
#include "host/native_host.h"
#include "host/reading_host.h"
#include "host/win32_limits.h"
#include "settings_text/decoding_reader.h"
#include "settings_text/drive_letter.h"
#include "win32/handle.h"
#include "win32/ntdll.h"
#include "win32/system_error.h"
#include "win32/text.h"

namespace mivo {
namespace {

using win32::failure_of;
using win32::function_in;
using win32::narrow;
using win32::owned_handle;
using win32::system_code_page;
using win32::widen;

[[noreturn]] void fail_with_last_error() { throw win32::last_failure(); }

// The current directory, any length.
std::wstring current_dir_wide() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) fail_with_last_error();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);  // the size it needs, terminator included
    }
}

// The search the first attempt to load a system DLL asks for. A test build
// asks for flags that every Windows refuses together with
// ERROR_INVALID_PARAMETER, as a Windows without LOAD_LIBRARY_SEARCH_SYSTEM32
// refuses that one, so that its boxes come by load_system_dll's full path.
#ifndef MIVO_SYSTEM_DLL_SEARCH
#define MIVO_SYSTEM_DLL_SEARCH LOAD_LIBRARY_SEARCH_SYSTEM32
#endif

// Whether DLLs come from the system folder only (search_dlls_in_the_system_
// folder_only, show_message). A test build leaves the system's search as it
// is, to show what that keeps out.
#ifdef MIVO_KEEP_DEFAULT_DLL_SEARCH
constexpr bool dlls_from_the_system_folder_only = false;
#else
constexpr bool dlls_from_the_system_folder_only = true;
#endif

// The system folder (C:\Windows\System32); empty if the system cannot say.
std::wstring system_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the size it needs, terminator included
    }
}

// The system's own copy of the DLL `name` ("user32.dll"), never one beside
// the program or in the current folder; null if it cannot be loaded. Vista
// and Windows 7 without update KB2533623 know no LOAD_LIBRARY_SEARCH_SYSTEM32
// and refuse it: there the DLL is loaded by its full path in the system
// folder, and what it needs is looked for in that folder first.
HMODULE load_system_dll(const wchar_t* name) {
    if (HMODULE module = LoadLibraryExW(name, nullptr, MIVO_SYSTEM_DLL_SEARCH)) return module;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    std::wstring path = system_folder();
    if (path.empty()) return nullptr;
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Whether the system runs this process with long paths enabled
// (LongPathsEnabled with the manifest's longPathAware). Only Windows 10
// 1607 and later can say so; ntdll is in every process.
bool long_paths_enabled() {
    auto enabled = win32::ntdll().are_long_paths_enabled;
    return enabled && enabled();
}

// The full path the system makes of `path`, as SetCurrentDirectoryW would
// keep it; empty where it cannot make one.
std::wstring full_path_of(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return L"";
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size it needs, terminator included
    }
}

// Whether a program started in `path` could inherit it as its current
// directory. A directory that it could not is never entered: Excel would
// not be started from it, and under Wine even the message box (which may
// start Wine's desktop process) fails there.
bool fits_a_child(const std::wstring& path) {
    std::wstring full = full_path_of(path);
    return full.empty() || win32::fits_a_childs_current_dir(full.size(), full.back() == L'\\');
}

// Makes `path` the current directory, unless a started program could not
// inherit it.
bool enter(const std::wstring& path) {
    if (!fits_a_child(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return SetCurrentDirectoryW(path.c_str()) != 0;
}

// Asks the system to look for DLLs loaded from now on in its own folder
// only: after the move into the workbook's folder (a share users can
// write), the message box loads more DLLs, and none may come from there.
// Windows 8 and Windows 7 with KB2533623 have SetDefaultDllDirectories;
// elsewhere SetDllDirectoryW("") takes the current folder out of the search.
void search_dlls_in_the_system_folder_only() {
    if (!dlls_from_the_system_folder_only) return;
    using set_default_dll_directories = BOOL(WINAPI*)(DWORD);
    auto set_default = function_in<set_default_dll_directories>(GetModuleHandleW(L"kernel32.dll"),
                                                               "SetDefaultDllDirectories");
    if (!set_default || !set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

// The path to give the system. A NUL character would silently cut it short
// and name another file, so a path that holds one names nothing.
std::wstring path_of(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw failure_of(ERROR_INVALID_NAME);
    return widen(path);
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Whether the full path `path` is on the drive of the letter `letter`
// ("x" and "X" alike).
bool is_on_drive(const std::wstring& path, char letter) {
    auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return path.size() >= 2 && path[1] == L':' && upper(path[0]) == upper(static_cast<wchar_t>(letter));
}

/// An open settings file: its handle and the reader over it. Nothing is
/// read until the first value is asked for.
class win32_text_file final : public text_file, private byte_source {
public:
    explicit win32_text_file(owned_handle handle) : handle_(std::move(handle)), reader_(*this, code_page_) {}

    std::optional<std::string> next_value() override { return reader_.next_value(); }
    bool skip_value() override { return reader_.skip_value(); }
    bool too_long() const override { return reader_.too_long(); }

private:
    std::size_t read_some(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!ReadFile(handle_.get(), buffer, static_cast<DWORD>(size), &got, nullptr)) fail_with_last_error();
        return got;
    }

    owned_handle handle_;
    system_code_page code_page_;
    decoding_reader reader_;
};

class win32_host final : public reading_host {
public:
    win32_host() { search_dlls_in_the_system_folder_only(); }

    std::string current_dir() override { return narrow(current_dir_wide()); }

    void change_drive(const std::string& path) override {
        // A network path (\\server\share) has no drive: the directory
        // change alone enters it.
        if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return;
        if (path.empty() || !is_drive_letter(path[0])) throw failure_of(ERROR_INVALID_DRIVE);
        const wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', L'\0'};
        // "X:" alone is the directory the system remembers for that drive:
        // the "=X:" entry a program started from cmd.exe inherits. That
        // directory may be gone since, or too long to hand on; the drive's
        // root is then entered.
        const wchar_t drive[] = {root[0], L':', L'\0'};
        // A directory on the drive itself, once entered, shows the drive is
        // there: the system is asked for the drive's type only when it is
        // not (under Wine that question goes to its mount manager, a
        // process of its own, and costs as much as a twentieth of a run).
        const bool remembered_on_the_drive = is_on_drive(full_path_of(drive), path[0]);
        if (remembered_on_the_drive && enter(drive)) return;
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) throw failure_of(ERROR_INVALID_DRIVE);
        if ((remembered_on_the_drive || !enter(drive)) && !SetCurrentDirectoryW(root)) fail_with_last_error();
    }

    void change_dir(const std::string& path) override {
        if (!enter(path_of(path))) fail_with_last_error();
    }

    std::unique_ptr<text_file> open_text_input(const std::string& name) override {
        // Readable while an editor has it open; not inherited by children.
        owned_handle file(CreateFileW(path_of(name).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file.valid()) fail_with_last_error();
        // Only a file on a disk has an end: a pipe (a FIFO under Wine) or a
        // device (a link to /dev/zero) may never end or never answer. It is
        // ERROR_OPEN_FAILED, "cannot open the device or file specified",
        // unless the type could not be told at all.
        DWORD type = GetFileType(file.get());
        if (type != FILE_TYPE_DISK) {
            DWORD error = type == FILE_TYPE_UNKNOWN ? GetLastError() : NO_ERROR;
            throw failure_of(error != NO_ERROR ? error : ERROR_OPEN_FAILED);
        }
        return std::make_unique<win32_text_file>(std::move(file));
    }

    long launch_program(const std::string& program, const std::string& argument, int window_mode) override {
        // The application name is exactly the program's path, so nothing is
        // searched and a path with blanks is never cut; the command line
        // quotes it so the program reads its one argument right. (The
        // current directory it inherits always fits: change_dir sees to it.)
        std::wstring application = path_of(program);
        std::wstring command_line = L"\"" + application + L"\" " + widen(argument);
        // What the system cannot take is refused before the call: Wine
        // crashes on a program path of about a thousand characters and more.
        if (!win32::fits_a_new_process(application.size(), command_line.size(), long_paths_enabled()))
            throw failure_of(ERROR_FILENAME_EXCED_RANGE);

        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(window_mode);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                            /*inherit handles*/ FALSE, 0, nullptr, /*current directory*/ nullptr,
                            &startup, &process))
            throw failure_of(GetLastError(), application);
        owned_handle thread(process.hThread), started(process.hProcess);
        return static_cast<long>(process.dwProcessId);
    }

    void show_message(const std::string& text) override {
        // No caption of the program's own: the system's default shows.
        // A NUL read from the settings file would end the box's text there;
        // it is shown as the replacement character instead.
        std::wstring shown = widen(text);
        std::replace(shown.begin(), shown.end(), L'\0', L'\uFFFD');
        // The window system (user32, and gdi32, imm32 and more with it) is
        // loaded only here: a successful run shows nothing and does not pay
        // for it. Only the system's own copy, never one beside the program.
        // Without it there is no box, and the run ends with its status all
        // the same.
        using message_box_w = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
        // The box is the run's last act, and it loads more DLLs (uxtheme,
        // ole32, ...) than the system's search can be told about: Wine finds
        // the delayed imports of its DLLs along a path that keeps the
        // current folder. So it is shown from the system folder, never from
        // the workbook's (a share users can write); the message already
        // holds the folder the run was in.
        std::wstring system = system_folder();
        if (dlls_from_the_system_folder_only && !system.empty()) SetCurrentDirectoryW(system.c_str());
        HMODULE user32 = load_system_dll(L"user32.dll");
        if (!user32) return;
        auto message_box = function_in<message_box_w>(user32, "MessageBoxW");
        if (message_box) message_box(nullptr, shown.c_str(), nullptr, MB_OK);
    }

    Failure out_of_memory() override { return failure_of(ERROR_NOT_ENOUGH_MEMORY); }

protected:
    Failure end_of_file() override { return failure_of(ERROR_HANDLE_EOF); }

    // A value longer than any path Windows can use.
    Failure value_too_long() override { return failure_of(ERROR_FILENAME_EXCED_RANGE); }
};

}  // namespace

std::unique_ptr<host_services> make_native_host() { return std::make_unique<win32_host>(); }

}  // namespace mivo
