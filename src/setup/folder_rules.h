#pragma once

// Which folders given to the installer (a property, or a line of the site
// file) cannot be right and are refused before anything is installed, with
// a Japanese message for the administrator; apart from the system calls, so
// the rule is checked on any host.

#include <optional>
#include <string>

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

}  // namespace mivo::setup
