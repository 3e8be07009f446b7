#include "settings_text/decoding_reader.h"

#include <algorithm>
#include <cstring>

namespace mivo {
namespace {

constexpr std::size_t head_size = 4096;
constexpr std::size_t block_size = 64 * 1024;

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The code point of the UTF-8 sequence at `i` of valid text, and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
    unsigned char c = byte_at(text, i);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t point = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = point << 6 | (byte_at(text, i + k) & 0x3F);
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

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr char32_t replacement_character = 0xFFFD;

// The form of a file that starts with `head` (its first head_size bytes,
// or all of it), and the length of its byte order mark.
file_form form_of(std::string_view head, std::size_t& mark) {
    mark = 0;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return file_form::utf8_bom;  // the reader drops it
    if (head.substr(0, 2) == "\xFF\xFE") {
        mark = 2;
        return file_form::utf16le;
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        mark = 2;
        return file_form::utf16be;
    }
    // Without a mark: NULs only in the high bytes of 16-bit units, and a
    // line end as a 16-bit unit, CR or LF with a NUL high byte.
    bool nul_at_even = false, nul_at_odd = false, le_line_end = false, be_line_end = false;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        unsigned char first = byte_at(head, i), second = byte_at(head, i + 1);
        nul_at_even |= first == 0;
        nul_at_odd |= second == 0;
        le_line_end |= second == 0 && (first == '\r' || first == '\n');
        be_line_end |= first == 0 && (second == '\r' || second == '\n');
    }
    if (le_line_end && !nul_at_even) return file_form::utf16le;
    if (be_line_end && !nul_at_odd) return file_form::utf16be;
    return file_form::bytes;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = byte_at(text, i);
        std::size_t length;
        unsigned char min_second = 0x80, max_second = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) min_second = 0xA0;  // no overlong forms
            if (c == 0xED) max_second = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) min_second = 0x90;
            if (c == 0xF4) max_second = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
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

bool holds_only_unlikely_characters(std::string_view utf8) {
    bool any = false;
    for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
        char32_t point = code_point_at(utf8, i, length);
        if (point < 0x80) continue;
        any = true;
        bool unlikely = (point >= 0x80 && point <= 0x9F) || (point >= 0x300 && point <= 0x7FF);
        if (!unlikely) return false;
    }
    return any;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        unsigned char b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

decoding_reader::decoding_reader(byte_source& raw, const ansi_code_page& ansi)
    : raw_(raw), ansi_(ansi), reader_(*this) {}

std::optional<std::string> decoding_reader::next_value() {
    if (too_long_) return std::nullopt;
    auto value = reader_.next_value();
    if (!value) {
        too_long_ = reader_.too_long();
        return std::nullopt;
    }
    last_ansi_ = form_ == file_form::bytes &&
                 (!is_valid_utf8(*value) ||
                  (holds_only_unlikely_characters(*value) && ansi_.is_double_byte_text(*value)));
    if (last_ansi_) {
        *value = ansi_.to_utf8(*value);
        // The full-width blank of the code page (81 40) is known only now.
        if (!reader_.last_value_quoted()) trim_blanks(*value);
    }
    if (utf16_length(*value) > longest_path_units) {
        too_long_ = true;
        return std::nullopt;
    }
    return value;
}

bool decoding_reader::skip_value() { return !too_long_ && reader_.skip_value(); }

// Reads the first bytes, up to head_size, to tell the file's form.
void decoding_reader::read_head() {
    head_read_ = true;
    head_.resize(head_size);
    std::size_t filled = 0, got;
    while (filled < head_size && (got = raw_.read_some(&head_[filled], head_size - filled)) > 0)
        filled += got;
    head_.resize(filled);
    form_ = form_of(head_, head_pos_);
}

// The file's own bytes: the head, then the rest.
std::size_t decoding_reader::read_raw(char* buffer, std::size_t size) {
    if (head_pos_ < head_.size()) {
        std::size_t n = std::min(size, head_.size() - head_pos_);
        std::memcpy(buffer, head_.data() + head_pos_, n);
        head_pos_ += n;
        return n;
    }
    return raw_.read_some(buffer, size);
}

// Decodes the next block of UTF-16 into decoded_ as UTF-8; false at the end.
bool decoding_reader::decode_more() {
    std::string bytes = std::move(carry_);
    carry_.clear();
    std::size_t start = bytes.size();
    bytes.resize(start + block_size);
    std::size_t got = read_raw(&bytes[start], block_size);
    bytes.resize(start + got);
    const bool at_end = got == 0;

    decoded_.clear();
    decoded_pos_ = 0;
    const bool little = form_ == file_form::utf16le;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        unsigned char a = byte_at(bytes, 2 * i), b = byte_at(bytes, 2 * i + 1);
        char32_t unit = little ? (a | b << 8) : (a << 8 | b);
        if (is_high_surrogate(unit)) {
            if (i + 1 == units && !at_end) {  // its partner is in the next block
                carry_ = bytes.substr(2 * i);
                return true;
            }
            if (i + 1 < units) {
                unsigned char c = byte_at(bytes, 2 * i + 2), d = byte_at(bytes, 2 * i + 3);
                char32_t next = little ? (c | d << 8) : (c << 8 | d);
                if (is_low_surrogate(next)) {
                    append_utf8(decoded_, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            append_utf8(decoded_, replacement_character);
        } else if (is_low_surrogate(unit)) {
            append_utf8(decoded_, replacement_character);
        } else {
            append_utf8(decoded_, unit);
        }
    }
    // An odd byte waits for its partner; at the end of the file it is dropped.
    if (!at_end && bytes.size() % 2) carry_ = bytes.substr(bytes.size() - 1);
    return !at_end || !decoded_.empty();
}

std::size_t decoding_reader::read_some(char* buffer, std::size_t size) {
    if (!head_read_) read_head();
    if (form_ != file_form::utf16le && form_ != file_form::utf16be) return read_raw(buffer, size);
    while (decoded_pos_ == decoded_.size())
        if (!decode_more()) return 0;
    std::size_t n = std::min(size, decoded_.size() - decoded_pos_);
    std::memcpy(buffer, decoded_.data() + decoded_pos_, n);
    decoded_pos_ += n;
    return n;
}

}  // namespace mivo
