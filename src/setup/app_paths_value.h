#pragma once

// The program path Excel's App Paths registration names in its default
// value, read as Windows reads a command: apart from the registry calls, so
// the rule is checked on any host.

#include <string>
#include <vector>

namespace mivo::setup {

/// The folders `value` (UTF-8) may name excel.exe's folder by, likeliest
/// first, without the final backslash; the caller takes the first that
/// holds excel.exe:
/// - in quotation marks: the quoted path's folder only;
/// - else each path that ends in ".exe" (any case) at the value's end or
///   before a blank, shortest first, so that arguments after an unquoted
///   path ("C:\Program Files\...\EXCEL.EXE /x") are no part of it while a
///   folder named "x.exe y" is still found;
/// - else the value up to its first " /" (an argument), or all of it.
/// Blanks in front of the value are dropped; a path without a backslash
/// names no folder, one whose only backslash is its first the empty one.
std::vector<std::string> program_folders(const std::string& value);

}  // namespace mivo::setup
