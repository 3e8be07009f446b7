#include "settings_text/decoding_reader.h"

#include <algorithm>
#include <cstring>

#include "settings_text/utf16.h"
#include "settings_text/utf8.h"

namespace mivo {
namespace {

constexpr std::size_t block_size = 64 * 1024;
}  // namespace

// The value reader keeps no more bytes than a value within the bound can
// take: a UTF-16 unit is at most three bytes of UTF-8 (a pair of them,
// four) and at least one byte of the code page.
decoding_reader::decoding_reader(byte_source& raw, const ansi_code_page& code_page, std::size_t longest_units)
    : raw_(raw), code_page_(code_page), longest_units_(longest_units), reader_(*this, longest_units * 3) {}

// Tells the form and, for an 8-bit file without a mark, reads the values
// the encoding is decided on.
void decoding_reader::start() {
    started_ = true;
    if (!head_read_) read_head();
    if (form_ != file_form::bytes) return;
    std::vector<std::string> decided_on;
    for (std::size_t k = 0; k < values_decided_on; ++k) {
        value_ahead value;
        if (k == 0) {  // often skipped: read past, however long
            if (!reader_.next_value_or_its_start(value.bytes, value.cut)) break;
        } else {
            auto bytes = reader_.next_value();
            if (!bytes) break;
            value.bytes = std::move(*bytes);
        }
        value.quoted = reader_.last_value_quoted();
        if (!value.cut) decided_on.push_back(value.bytes);
        ahead_.push_back(std::move(value));
    }
    encoding_ = encoding_of(decided_on, code_page_);
}

// The next value's bytes, read ahead or read now.
std::optional<std::string> decoding_reader::next_raw_value(bool& quoted) {
    if (ahead_pos_ < ahead_.size()) {
        value_ahead& value = ahead_[ahead_pos_++];
        if (value.cut) {
            too_long_ = true;
            return std::nullopt;
        }
        quoted = value.quoted;
        return std::move(value.bytes);
    }
    auto value = reader_.next_value();
    if (!value) too_long_ = reader_.too_long();
    quoted = reader_.last_value_quoted();
    return value;
}

std::optional<std::string> decoding_reader::next_value() {
    if (too_long_) return std::nullopt;
    if (!started_) start();
    bool quoted = false;
    auto value = next_raw_value(quoted);
    if (!value) return std::nullopt;
    last_ansi_ = false;
    if (form_ == file_form::bytes) {
        decoded_value decoded = decode_8bit_value(*value, encoding_, code_page_);
        last_ansi_ = decoded.from_code_page;
        *value = std::move(decoded.text);
        // The full-width blank of the code page (81 40) is known only now.
        if (last_ansi_ && !quoted) trim_blanks(*value);
    }
    if (utf16_length(*value) > longest_units_) {
        too_long_ = true;
        return std::nullopt;
    }
    return value;
}

bool decoding_reader::skip_value() {
    if (too_long_) return false;
    if (!started_) start();
    if (ahead_pos_ < ahead_.size()) {
        ++ahead_pos_;
        return true;
    }
    return reader_.skip_value();
}

// Reads the first look, up to first_look_bytes, to tell the file's form.
void decoding_reader::read_head() {
    head_read_ = true;
    head_.resize(first_look_bytes);
    std::size_t filled = 0;
    while (filled < first_look_bytes) {
        std::size_t got = raw_.read_some(&head_[filled], first_look_bytes - filled);
        if (got == 0) {
            raw_ended_ = true;
            break;
        }
        filled += got;
    }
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
    if (raw_ended_) return 0;
    std::size_t got = raw_.read_some(buffer, size);
    raw_ended_ = got == 0;
    return got;
}

// The bytes of an 8-bit file up to its end-of-file mark.
std::size_t decoding_reader::read_8bit(char* buffer, std::size_t size) {
    if (at_end_mark_) return 0;
    std::size_t got = read_raw(buffer, size);
    std::size_t end = text_end(std::string_view(buffer, got));
    at_end_mark_ = end < got;
    return end;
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
    std::size_t waiting = append_utf16(bytes, form_ == file_form::utf16le, at_end, decoded_);
    carry_ = bytes.substr(bytes.size() - waiting);
    return !at_end || !decoded_.empty();
}

std::size_t decoding_reader::read_some(char* buffer, std::size_t size) {
    if (!head_read_) read_head();
    if (form_ != file_form::utf16le && form_ != file_form::utf16be) return read_8bit(buffer, size);
    while (decoded_pos_ == decoded_.size())
        if (!decode_more()) return 0;
    std::size_t n = std::min(size, decoded_.size() - decoded_pos_);
    std::memcpy(buffer, decoded_.data() + decoded_pos_, n);
    decoded_pos_ += n;
    return n;
}

}  // namespace mivo
