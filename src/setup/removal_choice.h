#pragma once

// What REMOVESETTINGS asks of an uninstall, read as administrators write a
// Windows Installer property: 1, yes or true, in any case, to remove
// dir_data.txt; 0, no, false or nothing to keep it. Any other value stops
// the uninstall before anything is removed, so that a misspelt value is
// never taken for either.

#include <string>

namespace mivo::setup {

enum class settings_removal { keep, remove };

/// REMOVESETTINGS's value as a choice; raises a Failure naming the value
/// and what to write when it is none of the above.
settings_removal removal_asked(const std::string& value);

}  // namespace mivo::setup
