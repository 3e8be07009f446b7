#include "setup/this_computer.h"

#include <windows.h>

#include "setup/app_paths_value.h"
#include "win32/handle.h"
#include "win32/ntdll.h"
#include "win32/text.h"

namespace mivo::setup {

namespace {

const wchar_t app_paths_key[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";

// A string value, environment variables expanded; empty when there is none.
// A value that grows between asking its size and reading it is asked again.
std::wstring string_value(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    for (int tries = 0; status == ERROR_SUCCESS && tries < 4; ++tries) {
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (status == ERROR_SUCCESS) {
            value.resize(wcslen(value.c_str()));
            return value;
        }
        if (status == ERROR_MORE_DATA) status = ERROR_SUCCESS;  // size now holds the new size
    }
    return L"";
}

std::wstring trimmed(std::wstring text, const wchar_t* drop) {
    std::size_t first = text.find_first_not_of(drop);
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(drop) - first + 1);
}

// Whether `folder` holds a file excel.exe; an empty folder holds none.
bool holds_excel(std::wstring folder) {
    if (folder.empty()) return false;
    if (folder.back() != L'\\') folder += L'\\';
    DWORD attributes = GetFileAttributesW((folder + L"excel.exe").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class system_view final : public install_view {
public:
    bool is_folder(const std::string& path) const override {
        DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool holds_excel(const std::string& folder) const override { return setup::holds_excel(win32::widen(folder)); }
};

// The first folder the default value may name (app_paths_value.h) that
// holds excel.exe; empty when none does.
std::wstring folder_of_program(const std::wstring& program) {
    for (const std::string& folder : program_folders(win32::narrow(program)))
        if (holds_excel(win32::widen(folder))) return win32::widen(folder);
    return L"";
}

}  // namespace

std::unique_ptr<install_view> make_system_view() { return std::make_unique<system_view>(); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_read_only(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool long_paths_enabled() {
    if (!win32::ntdll().are_long_paths_enabled) return false;
    DWORD value = 0, size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled",
                        RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
           value == 1;
}

std::optional<excel_found> registered_excel_folder() {
    const struct {
        REGSAM view;
        const char* name;
    } views[] = {{KEY_WOW64_64KEY, "64-bit"}, {KEY_WOW64_32KEY, "32-bit"}};
    for (const auto& view : views) {
        win32::owned_key key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, app_paths_key, 0, KEY_QUERY_VALUE | view.view,
                          key.out()) != ERROR_SUCCESS)
            continue;
        std::wstring program_folder = folder_of_program(string_value(key.get(), nullptr));
        std::wstring path_folder = trimmed(string_value(key.get(), L"Path"), L" \t;");
        while (path_folder.size() > 3 && path_folder.back() == L'\\') path_folder.pop_back();
        std::string where = std::string("App Paths (") + view.name + ")";
        if (holds_excel(program_folder)) return excel_found{program_folder, where + ", default value"};
        if (holds_excel(path_folder)) return excel_found{path_folder, where + ", Path value"};
    }
    return std::nullopt;
}

}  // namespace mivo::setup
