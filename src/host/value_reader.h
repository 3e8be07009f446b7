#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mivo {

/// Where a value_reader takes its bytes from.
class byte_source {
public:
    virtual ~byte_source() = default;

    /// Fills up to `size` bytes into `buffer` and returns how many; 0 at the
    /// end of the file. Raises a Failure when the file cannot be read.
    virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
};

/// Splits a text file into free-format values, the rules shared by every
/// host:
/// - the file is read as lines (CR LF, LF or a lone CR end a line), each
///   split into values at commas, taken in order across lines; a final line
///   end ends the last line, and a blank line is one empty value;
/// - blanks (space, tab) in front of a value are skipped, and blanks at the
///   end of an unquoted value are dropped;
/// - a value that starts with a double quotation mark runs to the next one,
///   commas included, without the marks; the rest up to the next comma or
///   line end is skipped; a mark left open ends at the line end;
/// - a UTF-8 byte order mark at the start is ignored.
/// It reads the source in small blocks and never further than it needs.
/// The delimiters are ASCII bytes that never occur inside a multi-byte
/// character of UTF-8 or of Shift_JIS, so values come out as the raw bytes
/// of the file.
class value_reader {
public:
    explicit value_reader(byte_source& source) : source_(source) {}

    /// The next value, or nothing when the file ends before one.
    std::optional<std::string> next_value();

    /// Reads past the next value without keeping any of it; false when the
    /// file ends before one.
    bool skip_value();

    /// Whether the value last read started with a double quotation mark.
    bool last_value_quoted() const { return last_quoted_; }

private:
    bool read_value(std::string* out);
    int peek();
    int get();
    void skip_byte_order_mark();
    void skip_blanks();
    int scan_to(bool (*stops)(char), std::string* out);
    bool finish_value(int terminator);

    byte_source& source_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool at_eof_ = false;
    bool started_ = false;
    bool value_pending_ = false;  // a comma was read, so a value follows
    bool last_quoted_ = false;
};

}  // namespace mivo
