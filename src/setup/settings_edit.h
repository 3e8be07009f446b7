#pragma once

// Changes the folders of a settings file an administrator may have written
// by hand, and nothing else: its first line, what comes after the third
// value, its encoding and its line ends stay byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace mivo::setup {

/// How a settings file's text units are laid out.
enum class unit_layout {
    bytes,    // UTF-8 or the ANSI code page, one byte a unit for the delimiters
    utf16le,  // UTF-16 little endian
    utf16be,  // UTF-16 big endian
};

/// `file` with the second and third values replaced by the lines given
/// (settings_line's form, UTF-8; nothing keeps that value), written in the
/// file's own layout. A value's field is what the reader takes it from: from
/// the separator before it (comma or line end) to the next, blanks and
/// anything after a closing quotation mark included. Nothing when the file
/// holds fewer than three values.
std::optional<std::string> replace_values(std::string_view file, unit_layout layout,
                                          const std::optional<std::string>& excel_line,
                                          const std::optional<std::string>& data_line);

/// Valid UTF-8 as UTF-16 units in the given byte order (little endian unless
/// `big_endian`), as bytes.
std::string utf16_bytes(std::string_view utf8, bool big_endian);

}  // namespace mivo::setup
