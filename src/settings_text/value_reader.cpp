#include "settings_text/value_reader.h"

#include <algorithm>
#include <cstring>

#include "settings_text/utf8.h"

namespace mivo {
namespace {

// What peek() and scan_to() give besides a byte.
constexpr int end_of_input = -1;
constexpr int value_too_long = -2;

const char utf8_full_width_blank[] = "\xE3\x80\x80";
const char cp932_full_width_blank[] = "\x81\x40";

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool ends_unquoted(char c) { return c == ',' || c == '\r' || c == '\n'; }
bool ends_quoted(char c) { return c == '"' || c == '\r' || c == '\n'; }

bool ends_with_full_width_blank(const std::string& text) {
    return text.size() >= 3 && text.compare(text.size() - 3, 3, utf8_full_width_blank) == 0;
}

void drop_trailing_blanks(std::string& text) {
    for (;;) {
        if (!text.empty() && is_blank(text.back()))
            text.pop_back();
        else if (ends_with_full_width_blank(text))
            text.resize(text.size() - 3);
        else
            return;
    }
}

}  // namespace

void trim_blanks(std::string& text) {
    drop_trailing_blanks(text);
    std::size_t start = 0;
    for (;;) {
        if (start < text.size() && is_blank(text[start]))
            ++start;
        else if (text.compare(start, 3, utf8_full_width_blank) == 0)
            start += 3;
        else
            break;
    }
    text.erase(0, start);
}

int value_reader::peek() {
    if (pos_ == size_) {
        if (at_eof_) return end_of_input;
        size_ = source_.read_some(buffer_, sizeof buffer_);
        taken_ += size_;
        pos_ = 0;
        if (size_ == 0) {
            at_eof_ = true;
            return end_of_input;
        }
    }
    return static_cast<unsigned char>(buffer_[pos_]);
}

int value_reader::get() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
}

// Whether the unread bytes start with `bytes`. Moves what is left of the
// block to the front and reads on until `length` bytes are there, however
// the source splits them.
bool value_reader::starts_with(const char* bytes, std::size_t length) {
    if (size_ - pos_ < length && !at_eof_) {
        std::memmove(buffer_, buffer_ + pos_, size_ - pos_);
        size_ -= pos_;
        pos_ = 0;
        while (size_ < length) {
            std::size_t got = source_.read_some(buffer_ + size_, sizeof buffer_ - size_);
            if (got == 0) {
                at_eof_ = true;
                break;
            }
            size_ += got;
            taken_ += got;
        }
    }
    return size_ - pos_ >= length && std::memcmp(buffer_ + pos_, bytes, length) == 0;
}

void value_reader::skip_byte_order_mark() {
    if (starts_with(utf8_byte_order_mark.data(), utf8_byte_order_mark.size())) pos_ += 3;
}

void value_reader::skip_blanks() {
    for (;;) {
        if (is_blank(peek()))
            get();
        else if (starts_with(utf8_full_width_blank, 3))
            pos_ += 3;
        else if (starts_with(cp932_full_width_blank, 2))
            pos_ += 2;
        else
            return;
    }
}

// Reads up to the next byte that `stops` (left unread) and returns it, or
// end_of_input. What comes before it is appended to `out` unless that is
// null, a block at a time: a long value costs a few instructions a byte.
// Gives value_too_long as soon as `out` holds more than the longest value.
int value_reader::scan_to(bool (*stops)(char), std::string* out) {
    while (peek() != end_of_input) {
        const char* begin = buffer_ + pos_;
        const char* end = buffer_ + size_;
        const char* stop = std::find_if(begin, end, stops);
        pos_ += static_cast<std::size_t>(stop - begin);
        if (out) {
            if (static_cast<std::size_t>(stop - begin) > longest_value_ - out->size())
                return value_too_long;
            out->append(begin, stop);
        }
        if (stop != end) return static_cast<unsigned char>(*stop);
    }
    return end_of_input;
}

// Consumes the terminator of a value that has been read up to `terminator`
// (not yet consumed), treating CR LF as one line end. True for a comma: a
// value follows on the same line.
bool value_reader::finish_value(int terminator) {
    if (terminator == end_of_input) return false;
    get();
    if (terminator == ',') return true;
    if (terminator == '\r' && peek() == '\n') get();
    return false;
}

std::optional<std::string> value_reader::next_value() {
    std::string value;
    if (!take_value(&value)) return std::nullopt;
    return value;
}

bool value_reader::skip_value() { return take_value(nullptr); }

bool value_reader::next_value_or_its_start(std::string& out, bool& cut) {
    out.clear();
    cut = false;
    return take_value(&out, &cut);
}

// Reads one value into `out`, or past it when `out` is null. A value longer
// than the longest kept stops the reader, or with `cut` is read past and
// sets it. False at the end of the file and once a value was too long.
bool value_reader::take_value(std::string* out, bool* cut) {
    if (too_long_) return false;
    if (!started_) {
        started_ = true;
        skip_byte_order_mark();
    }
    if (peek() == end_of_input && !value_pending_) return false;

    skip_blanks();
    int c = peek();
    last_quoted_ = c == '"';
    if (last_quoted_) {
        get();
        c = scan_to(ends_quoted, out);
        if (c == value_too_long && cut) {
            *cut = true;
            c = scan_to(ends_quoted, nullptr);
        }
        if (c == '"') {
            get();
            // The rest of the field after the closing mark is not part of it.
            c = scan_to(ends_unquoted, nullptr);
        }
    } else {
        c = scan_to(ends_unquoted, out);
        if (c == value_too_long && cut) {
            *cut = true;
            c = scan_to(ends_unquoted, nullptr);
        }
        if (out) drop_trailing_blanks(*out);
    }
    if (c == value_too_long) {
        too_long_ = true;
        out->clear();
        return false;
    }
    field_end_ = offset();
    value_pending_ = finish_value(c);
    return true;
}

}  // namespace mivo
