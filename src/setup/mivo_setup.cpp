// The installer's custom actions, in mivo_setup.dll. Both run deferred, as
// the system, with the folders in CustomActionData: "INSTALLDIR|EXCELDIR|
// DATADIR" ('|' is in no Windows path).
//
// WriteSettings writes INSTALLDIR\dir_data.txt. A property that was given
// sets its line; a line without one keeps what the file there says, or the
// sample's value when there is none. With neither property given, a file
// that is already there is left exactly as it is.
//
// RemoveSettings deletes INSTALLDIR\dir_data.txt; the package runs it on an
// uninstall with REMOVESETTINGS=1 only.

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <optional>
#include <string>

#include "host/failure.h"
#include "host/native_host.h"
#include "host/win32_text.h"
#include "launcher/settings_file.h"
#include "setup/sample_settings.h"
#include "setup/settings_writer.h"

namespace {

using mivo::setup::Folders;
using mivo::win32::narrow;
using mivo::win32::widen;

void log(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(0);
    std::wstring line = L"mivo_setup: " + text;
    MsiRecordSetStringW(record, 0, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = L"";
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return L"";
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
    value.resize(size);
    return value;
}

struct Action_data {
    std::wstring settings_path;  // INSTALLDIR\dir_data.txt
    Folders given;
};

std::optional<Action_data> action_data(MSIHANDLE install) {
    std::wstring data = property(install, L"CustomActionData");
    std::size_t first = data.find(L'|');
    std::size_t second = first == std::wstring::npos ? first : data.find(L'|', first + 1);
    if (second == std::wstring::npos || data.find(L'|', second + 1) != std::wstring::npos)
        return std::nullopt;
    std::wstring dir = data.substr(0, first);
    if (dir.empty()) return std::nullopt;
    if (dir.back() != L'\\') dir += L'\\';
    Action_data result;
    result.settings_path = dir + widen(mivo::settings_file_name);
    result.given.excel_dir =
        mivo::setup::folder_from_property(narrow(data.substr(first + 1, second - first - 1)));
    result.given.data_dir = mivo::setup::folder_from_property(narrow(data.substr(second + 1)));
    return result;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Lines 2 and 3 as the launcher reads them, with its own reader.
std::optional<Folders> read_folders(const std::wstring& path) {
    try {
        auto host = mivo::make_native_host();
        auto file = host->open_text_input(narrow(path));
        host->skip_value(*file);
        Folders folders;
        folders.excel_dir = host->read_value(*file);
        folders.data_dir = host->read_value(*file);
        host->close_file(std::move(file));
        return folders;
    } catch (const mivo::Failure&) {
        return std::nullopt;
    }
}

// Writes beside the file and moves it into place, so a reader never sees
// half a file. Gives the system error code.
DWORD write_file(const std::wstring& path, const std::string& bytes) {
    std::wstring temporary = path + L".new";
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    BOOL ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    DWORD error = ok && written == bytes.size() ? ERROR_SUCCESS : GetLastError();
    if (!CloseHandle(handle) && error == ERROR_SUCCESS) error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileW(temporary.c_str());
    return error;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall WriteSettings(MSIHANDLE install) {
    auto data = action_data(install);
    if (!data) {
        log(install, L"CustomActionData is not INSTALLDIR|EXCELDIR|DATADIR");
        return ERROR_INSTALL_FAILURE;
    }
    bool present = exists(data->settings_path);
    if (present && data->given.excel_dir.empty() && data->given.data_dir.empty()) {
        log(install, L"kept " + data->settings_path);
        return ERROR_SUCCESS;
    }
    std::optional<Folders> existing;
    if (present) existing = read_folders(data->settings_path);
    const Folders sample{mivo::setup::sample_excel_dir, mivo::setup::sample_data_dir};
    Folders folders = mivo::setup::choose_folders(data->given, existing, sample);
    auto bytes = mivo::setup::settings_file(mivo::setup::sample_description, folders);
    if (!bytes) {
        log(install, L"EXCELDIR and DATADIR must not hold a double quotation mark or a line end");
        return ERROR_INSTALL_FAILURE;
    }
    DWORD error = write_file(data->settings_path, *bytes);
    if (error != ERROR_SUCCESS) {
        log(install, L"cannot write " + data->settings_path + L": error " + std::to_wstring(error));
        return ERROR_INSTALL_FAILURE;
    }
    log(install, L"wrote " + data->settings_path);
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveSettings(MSIHANDLE install) {
    auto data = action_data(install);
    if (!data) return ERROR_SUCCESS;  // nothing known to remove; never block an uninstall
    if (!DeleteFileW(data->settings_path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        log(install, L"cannot remove " + data->settings_path + L": error " +
                         std::to_wstring(GetLastError()));
    return ERROR_SUCCESS;
}
