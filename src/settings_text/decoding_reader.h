#pragma once

// Values of a settings file in whatever encoding a Windows desktop saved it
// in, as UTF-8. The logic is the host's own; only the conversion from the
// system's ANSI code page is the system's, passed in as an ansi_code_page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings_text/value_reader.h"

namespace mivo {

/// The system's ANSI code page (932, Shift_JIS, on a Japanese desktop).
class ansi_code_page {
public:
    virtual ~ansi_code_page() = default;

    /// `bytes` in this code page, as UTF-8.
    virtual std::string to_utf8(std::string_view bytes) const = 0;

    /// Whether `bytes` is well-formed text of this code page and the code
    /// page is a double-byte one, whose text is often also valid UTF-8.
    virtual bool is_double_byte_text(std::string_view bytes) const = 0;
};

/// How a file's bytes are laid out, told from its start.
enum class file_form {
    bytes,     // no byte order mark: UTF-8 or the ANSI code page, value by value
    utf8_bom,  // UTF-8 with its byte order mark
    utf16le,   // UTF-16 little endian, with its mark or without
    utf16be,   // UTF-16 big endian, with its mark or without
};

/// The longest path a Windows program can use, in UTF-16 units.
inline constexpr std::size_t longest_path_units = 32767;

/// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

/// Whether `utf8` holds non-ASCII characters and all of them lie where a
/// Japanese folder name has none: C1 controls (U+0080-U+009F), combining
/// marks and the scripts from Greek to NKo (U+0300-U+07FF). That is where
/// pairs of half-width katakana in code page 932 land when read as UTF-8.
bool holds_only_unlikely_characters(std::string_view utf8);

/// The number of UTF-16 units of valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

/// Reads values from a file in the encoding it was saved in:
/// - a UTF-8, UTF-16 LE or UTF-16 BE byte order mark is honoured;
/// - without one, a file whose NUL bytes all fall on the same side of
///   16-bit units and that holds a 16-bit line end (CR or LF) within its
///   first 4 KiB is UTF-16 of that byte order (a NUL is never settings text
///   in an 8-bit encoding: it names no file);
/// - otherwise each kept value is decided on all of its own bytes: valid
///   UTF-8 is UTF-8, unless it is also text of a double-byte ANSI code page
///   and holds only characters that no Japanese folder name plausibly
///   holds (holds_only_unlikely_characters); anything else is the ANSI code
///   page.
/// Values come out as UTF-8; a full-width blank at either end of an
/// unquoted value is dropped like a space. A kept value longer than a
/// Windows path can be (longest_path_units) stops the reader, which then
/// reports too_long().
class decoding_reader final : private byte_source {
public:
    decoding_reader(byte_source& raw, const ansi_code_page& ansi);

    /// The next value, or nothing at the end of the file or at a value too
    /// long to keep.
    std::optional<std::string> next_value();

    /// Reads past the next value; false when the file ends before one.
    bool skip_value();

    /// Whether reading stopped at a value too long to keep.
    bool too_long() const { return too_long_; }

    /// The file's form; known once a value has been read.
    file_form form() const { return form_; }

    /// Whether the last value read was taken in the ANSI code page.
    bool last_value_was_ansi() const { return last_ansi_; }

private:
    std::size_t read_some(char* buffer, std::size_t size) override;
    void read_head();
    std::size_t read_raw(char* buffer, std::size_t size);
    bool decode_more();

    byte_source& raw_;
    const ansi_code_page& ansi_;
    bool head_read_ = false;
    std::string head_;  // read to tell the form, served first
    std::size_t head_pos_ = 0;
    file_form form_ = file_form::bytes;
    std::string carry_;    // an odd byte or a high surrogate, waiting for the rest
    std::string decoded_;  // UTF-16 text decoded and not yet served
    std::size_t decoded_pos_ = 0;
    bool too_long_ = false;
    bool last_ansi_ = false;
    value_reader reader_;
};

}  // namespace mivo
