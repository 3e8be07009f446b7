#pragma once

// What the custom action asks of the computer it runs on, besides the
// install folder (install_folder.h): the folders and excel.exe files the
// decision asks about, a file's attributes, and where the system says
// excel.exe is. The Windows layer answers.

#include <memory>
#include <optional>
#include <string>

#include "setup/settings_decision.h"

namespace mivo::setup {

/// The folders as the system sees them, for the decision.
std::unique_ptr<install_view> make_system_view();

/// Whether anything is at `path`.
bool exists(const std::wstring& path);

/// Whether the file at `path` is marked read-only.
bool is_read_only(const std::wstring& path);

/// Whether the launcher runs with long paths on this desktop, as it asks
/// the system in its own process (RtlAreLongPathsEnabled, with the
/// manifest's longPathAware): the system knows long paths (Windows 10 1607
/// and later, where ntdll has that call) and LongPathsEnabled is 1 under
/// HKLM\SYSTEM\CurrentControlSet\Control\FileSystem, the value the group
/// policy sets too. The installer's own process is no longPathAware one,
/// so its own answer would be no.
bool long_paths_enabled();

/// A folder that holds excel.exe, and where it was found.
struct excel_found {
    std::wstring folder;  // without the final backslash
    std::string source;   // for the log
};

/// The folder of excel.exe from its App Paths registration, which every
/// Office installer writes (Click-to-Run and MSI, 64-bit and 32-bit): the key
/// App Paths\excel.exe under
/// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, the 64-bit view first, then the
/// 32-bit one: the default value (the program's full path, perhaps in
/// quotation marks or followed by arguments: app_paths_value.h), else the
/// "Path" value. Only a folder that holds
/// excel.exe counts. Nothing when neither view names one.
std::optional<excel_found> registered_excel_folder();

}  // namespace mivo::setup
