#include "setup/unconvertible.h"

#include "settings_text/utf8.h"

namespace mivo::setup {

namespace {

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the valid UTF-8 sequence at `at`; 0 when none starts there.
std::size_t sequence_at(std::string_view bytes, std::size_t at) {
    // No sequence is longer than four bytes, nor valid once its first byte
    // starts none.
    for (std::size_t length = 1; at + length <= bytes.size(); ++length)
        if (is_valid_utf8(bytes.substr(at, length))) return length;
    return 0;
}

}  // namespace

std::optional<unconvertible> lone_surrogate(std::u16string_view units) {
    std::size_t character = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ++character;
        if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
            ++i;
            continue;
        }
        if (is_high(units[i]) || is_low(units[i])) return unconvertible{character, units[i]};
    }
    return std::nullopt;
}

std::optional<unconvertible> invalid_utf8(std::string_view bytes) {
    std::size_t character = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        ++character;
        std::size_t length = sequence_at(bytes, i);
        if (length == 0) return unconvertible{character, byte_at(bytes, i)};
        i += length;
    }
    return std::nullopt;
}

std::optional<text_position> unconvertible_line(const std::string& text, text_encoding encoding,
                                                const ansi_code_page& code_page) {
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string bytes = text.substr(start, end - start);
        start = end;
        if (encoding == text_encoding::utf8) {
            if (auto bad = invalid_utf8(bytes)) return text_position{line, bad->character};
            continue;
        }
        if (code_page.is_text(bytes)) continue;
        // The longest start of the line that is text, or would be with one
        // byte more (a character of two bytes cut): the character after it
        // is the one that is none.
        auto text_up_to = [&](std::size_t n) {
            return code_page.is_text(bytes.substr(0, n)) || code_page.is_text(bytes.substr(0, n + 1));
        };
        std::size_t good = 0, bad = bytes.size();  // text_up_to(good), not text_up_to(bad)
        while (bad - good > 1) {
            std::size_t middle = good + (bad - good) / 2;
            (text_up_to(middle) ? good : bad) = middle;
        }
        return text_position{line, character_count(code_page.to_utf8(bytes.substr(0, good))) + 1};
    }
    return std::nullopt;
}

}  // namespace mivo::setup
