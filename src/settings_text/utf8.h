#pragma once

// UTF-8, the program's own text: checking it, walking it by code points and
// measuring it in the UTF-16 units Windows counts paths in.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivo {

/// The byte order mark of UTF-8, which some editors put at a file's start.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

/// The byte at `i` of `text`, as the number it is.
inline unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

/// Whether `text` is valid UTF-8: no overlong forms, no surrogates, nothing
/// beyond U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view text);

/// The code point of the sequence at `at` of valid UTF-8, and its length in
/// `length`.
char32_t code_point_at(std::string_view utf8, std::size_t at, std::size_t& length);

/// Appends `point` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t point);

/// The number of characters (code points) of valid UTF-8.
std::size_t character_count(std::string_view utf8);

/// The number of UTF-16 units of valid UTF-8: two for a four-byte
/// sequence, one for any other.
std::size_t utf16_length(std::string_view utf8);

}  // namespace mivo
