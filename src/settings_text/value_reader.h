#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "settings_text/limits.h"

namespace mivo {

/// Where a value_reader takes its bytes from.
class byte_source {
public:
    virtual ~byte_source() = default;

    /// Fills up to `size` bytes into `buffer` and returns how many; 0 at the
    /// end of the file. Raises a Failure when the file cannot be read.
    virtual std::size_t read_some(char* buffer, std::size_t size) = 0;
};

/// The longest value a reader keeps, in bytes. The longest path any host
/// can use is a Windows path of 32,767 UTF-16 units; a unit takes at most
/// three bytes of UTF-8 (a pair of them, four) and at least one byte of
/// code page 932, so no usable path is longer than this in the file.
inline constexpr std::size_t longest_value_bytes = longest_path_units * 3;

/// Splits a text file into free-format values, the rules shared by every
/// host:
/// - the file is read as lines (CR LF, LF or a lone CR end a line), each
///   split into values at commas, taken in order across lines; a final line
///   end ends the last line, and a blank line is one empty value;
/// - blanks in front of a value are skipped, and blanks at the end of an
///   unquoted value are dropped: space, tab, and the full-width blank
///   U+3000 (E3 80 80 in UTF-8; in front of a value also 81 40, its code
///   page 932 form, which is no UTF-8 there);
/// - a value that starts with a double quotation mark runs to the next one,
///   commas and blanks included, without the marks; the rest up to the next
///   comma or line end is skipped; a mark left open ends at the line end;
/// - a UTF-8 byte order mark at the start is ignored.
/// It reads the source in small blocks and never further than it needs.
/// The delimiters are ASCII bytes that never occur inside a multi-byte
/// character of UTF-8 or of Shift_JIS, so values come out as the raw bytes
/// of the file.
class value_reader {
public:
    /// A kept value longer than `longest_value` bytes stops the reader.
    explicit value_reader(byte_source& source, std::size_t longest_value = longest_value_bytes)
        : source_(source), longest_value_(longest_value) {}

    /// The next value, or nothing when the file ends before one or the value
    /// is too long to keep (too_long() tells which).
    std::optional<std::string> next_value();

    /// Reads past the next value without keeping any of it, however long;
    /// false when the file ends before one.
    bool skip_value();

    /// Reads the next value into `out` like next_value(), but one longer
    /// than the longest kept is read past: `out` keeps its start, `cut` is
    /// set, and the reader goes on. False when the file ends before one.
    bool next_value_or_its_start(std::string& out, bool& cut);

    /// Whether the value last read started with a double quotation mark.
    bool last_value_quoted() const { return last_quoted_; }

    /// Whether reading stopped at a value longer than the longest kept. The
    /// reader reads nothing more after that.
    bool too_long() const { return too_long_; }

    /// How far into the source the reader has gone: the offset of the first
    /// byte it has not taken. Before a value is read, where its field starts.
    std::size_t offset() const { return taken_ - (size_ - pos_); }

    /// Where the field of the value last read ends: the offset of the comma
    /// or line end after it, or of the end of the source.
    std::size_t last_field_end() const { return field_end_; }

private:
    bool take_value(std::string* out, bool* cut = nullptr);
    int peek();
    int get();
    bool starts_with(const char* bytes, std::size_t length);
    void skip_byte_order_mark();
    void skip_blanks();
    int scan_to(bool (*stops)(char), std::string* out);
    bool finish_value(int terminator);

    byte_source& source_;
    std::size_t longest_value_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool at_eof_ = false;
    bool started_ = false;
    bool value_pending_ = false;  // a comma was read, so a value follows
    bool last_quoted_ = false;
    bool too_long_ = false;
    std::size_t taken_ = 0;      // bytes the source has given
    std::size_t field_end_ = 0;  // see last_field_end()
};

/// Drops space, tab and U+3000 (in UTF-8) from both ends of `text`.
void trim_blanks(std::string& text);

}  // namespace mivo
