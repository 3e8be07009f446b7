#pragma once

// Which encoding one value of an 8-bit settings file without a byte order
// mark is in: UTF-8 or the system's ANSI code page. Many short strings are
// valid in both (Shift_JIS 莉子, e4 bb 8e 71, is also the UTF-8 of "从q"), so
// where both are valid the reading that looks more like what a user of the
// desktop types wins.

#include <cstddef>
#include <string>
#include <string_view>

#include "settings_text/code_page.h"

namespace mivo {

/// A value as text, and which reading it was taken in.
struct decoded_value {
    std::string text;              // UTF-8
    bool from_code_page = false;  // read in the ANSI code page, not as UTF-8
};

/// The characters of a reading that a user of the desktop seldom types, a
/// count given `text` (the reading as UTF-8) and `code_page_bytes` (the
/// same characters written in the code page): each character from U+0080
/// to U+07FF (Latin letters with accents, Greek, Cyrillic and the scripts
/// up to NKo, where pairs of half-width katakana land when read as UTF-8),
/// and on code page 932 each character outside JIS X 0208's rows 1 to 3
/// (symbols, digits, Latin letters, kana), its first level of kanji, ASCII
/// and the half-width katakana: second-level kanji, Greek and Cyrillic,
/// box drawing, the NEC and IBM extensions and the user-defined area.
std::size_t unlikely_characters(std::string_view text, std::string_view code_page_bytes, unsigned code_page);

/// The value `bytes` as text:
/// - ASCII as it is;
/// - not valid UTF-8: the code page;
/// - valid UTF-8 but not valid code page text: UTF-8;
/// - valid both ways: UTF-8 only if every character of it can be written
///   in the code page and its reading has fewer unlikely characters than
///   the code page's, or as many and fewer characters; otherwise the code
///   page.
decoded_value decode_8bit_value(std::string_view bytes, const ansi_code_page& code_page);

}  // namespace mivo
