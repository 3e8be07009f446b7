#pragma once

// What the installer's custom action writes into dir_data.txt, apart from
// the system calls that read and write it, so it can be checked on any host.

#include <optional>
#include <string>

namespace mivo::setup {

/// Lines 2 and 3 of dir_data.txt, UTF-8.
struct settings_folders {
    std::string excel_dir;
    std::string data_dir;
};

/// A value as one line of the settings file: in double quotation marks when
/// the reader would otherwise split it at a comma or drop blanks at its
/// ends. Nothing when no line can carry it: a double quotation mark or a
/// line end inside, which no folder name holds.
std::optional<std::string> settings_line(const std::string& value);

/// A folder given as an installer property, as it is written: one final
/// backslash dropped (directory properties end with one; the launcher adds
/// its own before excel.exe), except after a drive ("D:\") or a share root
/// written as "\\".
std::string folder_from_property(std::string value);

/// The whole file: a UTF-8 byte order mark, the description and both
/// folders, each line ended by CR LF. Nothing when a folder cannot be
/// written (see settings_line).
std::optional<std::string> settings_file(const std::string& description, const settings_folders& folders);

}  // namespace mivo::setup
