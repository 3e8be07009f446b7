#pragma once

// How a settings file's bytes are laid out, told from its first look: its
// first first_look_bytes bytes, or all of it when it is shorter.

#include <cstddef>
#include <string_view>

namespace mivo {

enum class file_form {
    bytes,     // no byte order mark: UTF-8 or the ANSI code page, value by value
    utf8_bom,  // UTF-8 with its byte order mark
    utf16le,   // UTF-16 little endian, with its mark or without
    utf16be,   // UTF-16 big endian, with its mark or without
};

/// The DOS end-of-file mark, Ctrl-Z: an 8-bit file (bytes or UTF-8 with a
/// mark) ends at the first, as the C runtime's text mode reads it. 1A is
/// never part of a multi-byte character of UTF-8 or Shift_JIS; in UTF-16
/// U+001A is a character like any other.
inline constexpr char end_of_file_mark = '\x1A';

/// Where the text of the 8-bit `file` ends: at its first end_of_file_mark,
/// else at its end.
std::size_t text_end(std::string_view file);

/// How much of a file its form is told from.
inline constexpr std::size_t first_look_bytes = 4096;

/// The form of a file whose first look is `head`, and in `mark` the length
/// of the UTF-16 byte order mark to skip (the value reader drops UTF-8's):
/// - a UTF-8, UTF-16 LE or UTF-16 BE byte order mark decides;
/// - without one, the NUL bytes of the head's 16-bit units: a unit whose
///   high byte alone is NUL is what every ASCII character gives in UTF-16,
///   one whose low byte alone is NUL what a few others give (U+3000,
///   U+4E00). The head is UTF-16 LE when at least 3 units, and at least a
///   quarter of all its units, have a NUL in the second byte alone and
///   fewer have one in the first byte alone; BE the other way round. So a
///   NUL or two never make a file UTF-16, and no line end is needed;
/// - otherwise bytes.
file_form form_of(std::string_view head, std::size_t& mark);

}  // namespace mivo
