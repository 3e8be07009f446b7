#include "host/value_reader.h"

#include <algorithm>

namespace mivo {
namespace {

constexpr int kEof = -1;

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool ends_unquoted(char c) { return c == ',' || c == '\r' || c == '\n'; }
bool ends_quoted(char c) { return c == '"' || c == '\r' || c == '\n'; }

}  // namespace

int value_reader::peek() {
    if (pos_ == size_) {
        if (at_eof_) return kEof;
        size_ = source_.read_some(buffer_, sizeof buffer_);
        pos_ = 0;
        if (size_ == 0) {
            at_eof_ = true;
            return kEof;
        }
    }
    return static_cast<unsigned char>(buffer_[pos_]);
}

int value_reader::get() {
    int c = peek();
    if (c != kEof) ++pos_;
    return c;
}

// Drops a UTF-8 byte order mark at the start of the file. The first block
// is filled to the mark's length first, however the source splits it.
void value_reader::skip_byte_order_mark() {
    static const char mark[] = "\xEF\xBB\xBF";
    const std::size_t length = sizeof mark - 1;
    while (size_ < length) {
        std::size_t got = source_.read_some(buffer_ + size_, sizeof buffer_ - size_);
        if (got == 0) break;
        size_ += got;
    }
    if (size_ >= length && std::equal(mark, mark + length, buffer_)) pos_ = length;
}

// Reads up to the next byte that `stops` (left unread) and returns it, or
// kEof. What comes before it is appended to `out` unless that is null, a
// block at a time: a long value costs a few instructions a byte.
int value_reader::scan_to(bool (*stops)(char), std::string* out) {
    while (peek() != kEof) {
        const char* begin = buffer_ + pos_;
        const char* end = buffer_ + size_;
        const char* stop = std::find_if(begin, end, stops);
        if (out) out->append(begin, stop);
        pos_ += static_cast<std::size_t>(stop - begin);
        if (stop != end) return static_cast<unsigned char>(*stop);
    }
    return kEof;
}

void value_reader::skip_blanks() {
    while (is_blank(peek())) get();
}

// Consumes the terminator of a value that has been read up to `terminator`
// (not yet consumed), treating CR LF as one line end. True for a comma: a
// value follows on the same line.
bool value_reader::finish_value(int terminator) {
    if (terminator == kEof) return false;
    get();
    if (terminator == ',') return true;
    if (terminator == '\r' && peek() == '\n') get();
    return false;
}

std::optional<std::string> value_reader::next_value() {
    std::string value;
    if (!read_value(&value)) return std::nullopt;
    return value;
}

bool value_reader::skip_value() { return read_value(nullptr); }

bool value_reader::read_value(std::string* out) {
    if (!started_) {
        started_ = true;
        skip_byte_order_mark();
    }
    if (peek() == kEof && !value_pending_) return false;

    skip_blanks();
    int c = peek();
    last_quoted_ = c == '"';
    if (last_quoted_) {
        get();
        c = scan_to(ends_quoted, out);
        if (c == '"') {
            get();
            // The rest of the field after the closing mark is not part of it.
            c = scan_to(ends_unquoted, nullptr);
        }
    } else {
        c = scan_to(ends_unquoted, out);
        if (out)
            while (!out->empty() && is_blank(out->back())) out->pop_back();
    }
    value_pending_ = finish_value(c);
    return true;
}

}  // namespace mivo
