#pragma once

// What Windows can hand to a program it starts, as lengths in UTF-16 units.
// Portable arithmetic, so that it is tested on every build.

#include <cstddef>

#include "settings_text/limits.h"

namespace mivo::win32 {

/// MAX_PATH: a path with its terminator.
inline constexpr std::size_t max_path = 260;

/// The longest name of one file or folder in a path ("255 characters"
/// for a file or directory name: Maximum Path Length Limitation).
inline constexpr std::size_t longest_name = 255;

/// The longest command line CreateProcessW takes, terminator included
/// (CreateProcessW, lpCommandLine: "The maximum length of this string is
/// 32,767 characters, including the Unicode terminating null character").
inline constexpr std::size_t longest_command_line = longest_path_units;

/// Whether a program started now can inherit the full path `dir_units`
/// long as its current directory. The system keeps a current directory with
/// a final backslash and its terminator in MAX_PATH ("specify MAX_PATH-2
/// characters for the path unless you include the trailing backslash", and
/// "Setting a current directory longer than MAX_PATH causes CreateProcessW
/// to fail": SetCurrentDirectory), long paths enabled or not.
constexpr bool fits_a_childs_current_dir(std::size_t dir_units, bool ends_in_backslash) {
    return dir_units + (ends_in_backslash ? 0 : 1) + 1 <= max_path;
}

/// Whether CreateProcessW can be given the program file `program_units`
/// long as its application name and the command line `command_line_units`
/// long (without terminators). Without long paths (LongPathsEnabled and the
/// manifest's longPathAware, Windows 10 1607 and later) a path with its
/// terminator fits in MAX_PATH; with them, the command line's limit is the
/// only one.
constexpr bool fits_a_new_process(std::size_t program_units, std::size_t command_line_units,
                                  bool long_paths) {
    if (command_line_units + 1 > longest_command_line) return false;
    return long_paths || program_units + 1 <= max_path;
}

}  // namespace mivo::win32
