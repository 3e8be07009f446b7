#include "host/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace mivo::win32 {

namespace {

// Text in `code_page` to UTF-16.
std::wstring to_utf16(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return to_utf16(CP_UTF8, utf8); }

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string ansi_to_utf8(std::string_view ansi) { return narrow(to_utf16(CP_ACP, ansi)); }

bool is_valid_utf8(std::string_view bytes, bool may_be_cut) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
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
            if (i + k == n) return may_be_cut;
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            unsigned char low = k == 1 ? min_second : 0x80, high = k == 1 ? max_second : 0xBF;
            if (next < low || next > high) return false;
        }
        i += length;
    }
    return true;
}

namespace {
constexpr std::size_t block_size = 64 * 1024;
}

decoding_reader::decoding_reader(byte_source& raw) : raw_(raw), reader_(*this) {
    first_block_.resize(block_size);
    std::size_t filled = 0, got;
    while (filled < block_size && (got = raw_.read_some(&first_block_[filled], block_size - filled)) > 0)
        filled += got;
    first_block_.resize(filled);

    if (first_block_.compare(0, 2, "\xFF\xFE") == 0) {
        encoding_ = text_encoding::utf16le;
        first_pos_ = 2;
    } else if (first_block_.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
               is_valid_utf8(first_block_, filled == block_size)) {
        encoding_ = text_encoding::utf8;  // the shared reader drops the mark
    } else {
        encoding_ = text_encoding::ansi;
    }
}

std::optional<std::string> decoding_reader::next_value() {
    auto value = reader_.next_value();
    if (value && encoding_ == text_encoding::ansi) *value = ansi_to_utf8(*value);
    return value;
}

bool decoding_reader::skip_value() { return reader_.skip_value(); }

// The file's own bytes: the first block, then the rest.
std::size_t decoding_reader::read_raw(char* buffer, std::size_t size) {
    if (first_pos_ < first_block_.size()) {
        std::size_t n = std::min(size, first_block_.size() - first_pos_);
        std::memcpy(buffer, first_block_.data() + first_pos_, n);
        first_pos_ += n;
        return n;
    }
    return raw_.read_some(buffer, size);
}

// Decodes the next block of UTF-16 LE into decoded_; false at the end.
bool decoding_reader::decode_more() {
    std::string bytes = std::move(utf16_carry_);
    utf16_carry_.clear();
    std::size_t start = bytes.size();
    bytes.resize(start + block_size);
    std::size_t got = read_raw(&bytes[start], block_size);
    bytes.resize(start + got);
    if (got == 0 && bytes.empty()) return false;

    std::size_t units = bytes.size() / 2;
    std::wstring text(units, L'\0');
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    std::size_t whole = units;
    // A high surrogate at the end waits for its partner, unless the file
    // has ended.
    if (got != 0 && whole > 0 && text[whole - 1] >= 0xD800 && text[whole - 1] <= 0xDBFF) --whole;
    if (got != 0) utf16_carry_ = bytes.substr(whole * 2);
    decoded_ = narrow(std::wstring_view(text.data(), whole));
    decoded_pos_ = 0;
    return !decoded_.empty() || got != 0;
}

std::size_t decoding_reader::read_some(char* buffer, std::size_t size) {
    if (encoding_ != text_encoding::utf16le) return read_raw(buffer, size);
    while (decoded_pos_ == decoded_.size())
        if (!decode_more()) return 0;
    std::size_t n = std::min(size, decoded_.size() - decoded_pos_);
    std::memcpy(buffer, decoded_.data() + decoded_pos_, n);
    decoded_pos_ += n;
    return n;
}

}  // namespace mivo::win32
