#include "settings_text/utf16.h"

#include "settings_text/utf8.h"

namespace mivo {
namespace {

// The UTF-16 unit at unit index `i` of `bytes`, in the byte order given.
char32_t unit_at(std::string_view bytes, std::size_t i, bool little) {
    unsigned char a = byte_at(bytes, 2 * i), b = byte_at(bytes, 2 * i + 1);
    return little ? (a | b << 8) : (a << 8 | b);
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr char32_t replacement_character = 0xFFFD;

}  // namespace

std::size_t append_utf16(std::string_view bytes, bool little, bool at_end, std::string& out,
                         std::vector<std::size_t>* offsets) {
    const std::size_t units = bytes.size() / 2;
    auto put = [&](char32_t point, std::size_t unit) {
        std::size_t before = out.size();
        append_utf8(out, point);
        if (offsets) offsets->insert(offsets->end(), out.size() - before, 2 * unit);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t unit = unit_at(bytes, i, little);
        if (is_high_surrogate(unit)) {
            if (i + 1 == units && !at_end) return bytes.size() - 2 * i;  // its partner may follow
            if (i + 1 < units) {
                char32_t next = unit_at(bytes, i + 1, little);
                if (is_low_surrogate(next)) {
                    put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), i);
                    ++i;
                    continue;
                }
            }
            put(replacement_character, i);
        } else if (is_low_surrogate(unit)) {
            put(replacement_character, i);
        } else {
            put(unit, i);
        }
    }
    // An odd byte waits for its partner; at the end of the file it is dropped.
    return at_end ? 0 : bytes.size() % 2;
}

std::string wide_to_utf8(std::wstring_view wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto point = static_cast<char32_t>(wide[i]);
        if (is_high_surrogate(point) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(point) || is_low_surrogate(point)) {
            point = replacement_character;
        }
        append_utf8(out, point);
    }
    return out;
}

std::string utf16_bytes(std::string_view utf8, bool big_endian) {
    std::string out;
    auto put = [&](char32_t unit) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
        char32_t code = code_point_at(utf8, i, length);
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 | code >> 10);
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

}  // namespace mivo
