#pragma once

// What is wrong with a site file that cannot be read as settings, said to
// the administrator who wrote it: which line is missing or too long, and
// what each line holds.

#include <string>

#include "settings_text/code_page.h"

namespace mivo::setup {

/// Why `bytes` do not hold the three values of a settings file, in
/// Japanese, as the rest of a sentence on the file ("… を設定として読めません。"
/// comes before it): empty, no value, line 2 and 3 or line 3 missing, or a
/// line too long; then what to write. Empty for bytes that hold them.
std::string unreadable_settings_cause(const std::string& bytes, const ansi_code_page& code_page);

}  // namespace mivo::setup
