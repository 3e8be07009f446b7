#pragma once

// Where text first holds what the settings file's encoding cannot carry: a
// surrogate without its partner in UTF-16 (a property's value), or bytes
// that are no UTF-8 (a value read from a file marked UTF-8). The installer
// refuses such a value, naming the character, instead of writing U+FFFD or
// copying the bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings_text/code_page.h"
#include "settings_text/file_encoding.h"

namespace mivo::setup {

/// The first unit or byte that cannot be converted, and where it is.
struct unconvertible {
    std::size_t character;  // its character's position in the text, from 1
    unsigned value;         // the unit or byte
};

/// The first surrogate of `units` (UTF-16) that has no partner; nothing
/// when all of it converts to UTF-8.
std::optional<unconvertible> lone_surrogate(std::u16string_view units);

/// The first byte of `bytes` that starts no valid UTF-8 sequence (an
/// overlong form, a surrogate, a code beyond U+10FFFF, a sequence cut
/// short, a stray continuation byte); nothing when all of it is UTF-8.
std::optional<unconvertible> invalid_utf8(std::string_view bytes);

/// A line and a character in it, from 1.
struct text_position {
    std::size_t line, character;
};

/// Where the text of an 8-bit file read in `encoding` (up to its Ctrl-Z)
/// first holds what cannot be converted to UTF-8: bytes that are no UTF-8,
/// or no text of the code page; nothing when all of it converts.
std::optional<text_position> unconvertible_line(const std::string& text, text_encoding encoding,
                                                const ansi_code_page& code_page);

}  // namespace mivo::setup
