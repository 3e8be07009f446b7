#include "settings_text/value_encoding.h"

#include <algorithm>

#include "settings_text/utf8.h"

namespace mivo {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t from_latin_to_nko(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
        char32_t point = code_point_at(utf8, i, length);
        count += point >= 0x80 && point <= 0x7FF;
    }
    return count;
}

// The double-byte characters of code page 932 text outside rows 1 to 3 of
// JIS X 0208 (lead bytes 81-83) and its first-level kanji (889F-9872).
std::size_t outside_common_932(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char lead = byte_at(bytes, i);
        bool is_lead = (lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0;
        if (!is_lead) continue;  // ASCII, half-width katakana
        if (i + 1 == bytes.size()) return count + 1;
        unsigned code = lead << 8 | byte_at(bytes, ++i);
        bool common = lead <= 0x83 || (code >= 0x889F && code <= 0x9872);
        count += !common;
    }
    return count;
}

}  // namespace

std::size_t unlikely_characters(std::string_view text, std::string_view code_page_bytes, unsigned code_page) {
    return from_latin_to_nko(text) + (code_page == 932 ? outside_common_932(code_page_bytes) : 0);
}

decoded_value decode_8bit_value(std::string_view bytes, const ansi_code_page& code_page) {
    if (is_ascii(bytes)) return {std::string(bytes), false};
    if (!is_valid_utf8(bytes)) return {code_page.to_utf8(bytes), true};
    if (!code_page.is_text(bytes)) return {std::string(bytes), false};
    std::string in_code_page = code_page.to_utf8(bytes);
    if (auto written = code_page.written(bytes)) {
        std::size_t as_utf8 = unlikely_characters(bytes, *written, code_page.number());
        std::size_t as_code_page = unlikely_characters(in_code_page, bytes, code_page.number());
        if (as_utf8 < as_code_page ||
            (as_utf8 == as_code_page && character_count(bytes) < character_count(in_code_page)))
            return {std::string(bytes), false};
    }
    return {std::move(in_code_page), true};
}

}  // namespace mivo
