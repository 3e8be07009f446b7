#include "settings_text/utf8.h"

namespace mivo {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = byte_at(text, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // No continuation byte, overlong C0 C1 or lead beyond U+10FFFF
        // starts a sequence; each bound is stated once.
        if (c < 0xC2 || c > 0xF4) return false;
        const std::size_t length = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
        unsigned char min_second = 0x80, max_second = 0xBF;
        if (c == 0xE0) min_second = 0xA0;  // no overlong forms
        if (c == 0xED) max_second = 0x9F;  // no surrogates
        if (c == 0xF0) min_second = 0x90;
        if (c == 0xF4) max_second = 0x8F;  // nothing above U+10FFFF
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k == n) return false;
            unsigned char next = byte_at(text, i + k);
            unsigned char low = k == 1 ? min_second : 0x80, high = k == 1 ? max_second : 0xBF;
            if (next < low || next > high) return false;
        }
        i += length;
    }
    return true;
}

char32_t code_point_at(std::string_view utf8, std::size_t at, std::size_t& length) {
    unsigned char c = byte_at(utf8, at);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t point = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = point << 6 | (byte_at(utf8, at + k) & 0x3F);
    return point;
}

void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::size_t character_count(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) count += !is_continuation(static_cast<unsigned char>(c));
    return count;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        unsigned char b = static_cast<unsigned char>(c);
        if (!is_continuation(b)) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace mivo
