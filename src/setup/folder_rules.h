#pragma once

// Which folders given to the installer (a property, or a line of the site
// file) cannot be right and are refused before anything is installed, with
// a Japanese message for the administrator; apart from the system calls, so
// the rule is checked on any host.

#include <optional>
#include <string>
#include <string_view>

namespace mivo::setup {

/// Why `value` (UTF-8, as folder_from_property gives it) cannot be the
/// folder `source` names (the property, or the site file's line), for the
/// administrator, naming `source`; nothing when it may be written. Refused:
/// a control character (below U+0020, or U+007F), a folder that is not
/// whole (neither a drive letter and ":\" nor "\\server\share" first), and
/// for Excel's folder (`excel`) a value naming a program file
/// ("...\excel.exe"), with its folder as the hint.
std::optional<std::string> refused_folder(const std::string& source, const std::string& value,
                                          bool excel);

/// A refusal, for the administrator (Japanese, the error shown) and for
/// the install's log (English).
struct refusal {
    std::string japanese, english;
};

/// The path Windows makes of the whole path `path` (a drive letter and
/// ":\", or "\\server\share"), as GetFullPathNameW makes it and as
/// SetCurrentDirectoryW and CreateProcessW take it: "/" as "\", runs of
/// backslashes as one, "." dropped and ".." going up (never above the
/// root), one dot at the end of a name that a backslash follows dropped,
/// and dots and blanks at the very end dropped unless a backslash ends it.
std::string as_windows_resolves(const std::string& path);

/// Why `value`, which `source` names (`english` for the log), cannot be
/// written into a settings file: bytes that are no UTF-8 (a value read from
/// a file marked UTF-8), the character's position given; nothing when it is
/// UTF-8.
std::optional<refusal> refused_bytes(const std::string& source, const std::string& english,
                                     const std::string& value);

/// Why the UTF-16 text `units`, the value of the property `name`, cannot be
/// taken as it is: a surrogate without its partner, which UTF-8 cannot
/// carry (U+FFFD in its place would name another folder), its character's
/// position given; nothing when it converts.
std::optional<refusal> refused_units(const std::string& name, std::u16string_view units);

/// Why the whole folder `value` (valid UTF-8), which `source` names
/// (`english` for the log), cannot be used by the launcher on this desktop;
/// nothing when it can. Refused: a name in it longer than a file system
/// keeps, and a
/// folder too long for what the launcher does with it, by the Windows
/// host's own limits (win32_limits.h): the data folder (`excel` false) as
/// the current folder a started program inherits, Excel's folder as the
/// folder of the program file excel.exe, in MAX_PATH unless `long_paths`.
/// The message gives the limit and the value's length.
std::optional<refusal> refused_for_windows(const std::string& source, const std::string& english,
                                           const std::string& value, bool excel, bool long_paths);

/// Why the install folder `value` (INSTALLDIR) cannot be installed in as it
/// is written: a name in it that Windows changes (ending in a dot or a
/// blank: the system trims it, while the custom action opens the folder
/// name by name, as written), or one longer than a file system keeps.
std::optional<refusal> refused_install_dir(const std::string& value);

}  // namespace mivo::setup
