#pragma once

// Where the system says excel.exe is: its App Paths registration, which
// every Office installer writes (Click-to-Run and MSI, 64-bit and 32-bit).

#include <optional>
#include <string>

namespace mivo::setup {

/// A folder that holds excel.exe, and where it was found.
struct Excel_found {
    std::wstring folder;  // without the final backslash
    std::string source;   // for the log
};

/// The folder of excel.exe from the key App Paths\excel.exe under
/// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, the 64-bit view first, then the
/// 32-bit one: the default value (the program's full path, perhaps in
/// quotation marks or followed by arguments: app_paths_value.h), else the
/// "Path" value. Only a folder that holds
/// excel.exe counts. Nothing when neither view names one.
std::optional<Excel_found> registered_excel_folder();

}  // namespace mivo::setup
