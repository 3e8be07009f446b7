#pragma once

// Values of a settings file in whatever encoding a Windows desktop saved it
// in, as UTF-8. The rules are portable; only the conversions of the
// system's ANSI code page are the system's, passed in as an ansi_code_page.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings_text/code_page.h"
#include "settings_text/file_encoding.h"
#include "settings_text/file_form.h"
#include "settings_text/limits.h"
#include "settings_text/value_reader.h"

namespace mivo {

/// How many values a settings file has: an 8-bit file is decided on them.
inline constexpr std::size_t values_decided_on = 3;

/// Reads values from a file in the encoding it was saved in:
/// - the form (form_of) is told from the file's first look;
/// - an 8-bit file (bytes or UTF-8 with a mark) ends at its first Ctrl-Z
///   (1A), the DOS end-of-file mark, as the C runtime's text mode reads it;
///   1A is never part of a multi-byte character of UTF-8 or Shift_JIS;
/// - UTF-16 is decoded (a lone surrogate becomes U+FFFD, an odd last byte
///   is dropped) and then read by the value rules;
/// - without a mark the file's encoding is decided once, on the bytes of
///   its first values_decided_on values (encoding_of): the first value
///   asked for, read or skipped, reads them all ahead; a first value too
///   long to keep is read past and left out of the decision.
/// A NUL is kept in the value it is in. Values come out as UTF-8; a
/// full-width blank at either end of an unquoted value is dropped like a
/// space. A kept value longer than `longest_units` UTF-16 units stops the
/// reader, which then reports too_long(). It never reads further than it
/// needs, nor again once the file has ended.
class decoding_reader final : private byte_source {
public:
    decoding_reader(byte_source& raw, const ansi_code_page& code_page,
                    std::size_t longest_units = longest_path_units);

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

    /// The encoding an 8-bit file without a mark was decided to be in;
    /// known once a value has been read.
    text_encoding encoding() const { return encoding_; }

private:
    std::size_t read_some(char* buffer, std::size_t size) override;
    void read_head();
    std::size_t read_raw(char* buffer, std::size_t size);
    std::size_t read_8bit(char* buffer, std::size_t size);
    bool decode_more();
    void start();
    std::optional<std::string> next_raw_value(bool& quoted);

    // A value read ahead to decide the file's encoding.
    struct value_ahead {
        std::string bytes;
        bool quoted = false;
        bool cut = false;  // longer than the longest kept: read past
    };

    byte_source& raw_;
    const ansi_code_page& code_page_;
    std::size_t longest_units_;
    bool head_read_ = false;
    bool raw_ended_ = false;  // the file said it has no more
    std::string head_;        // read to tell the form, served first
    std::size_t head_pos_ = 0;
    file_form form_ = file_form::bytes;
    bool at_end_mark_ = false;  // Ctrl-Z seen: nothing after it is read
    std::string carry_;         // an odd byte or a high surrogate, waiting for the rest
    std::string decoded_;       // UTF-16 text decoded and not yet served
    std::size_t decoded_pos_ = 0;
    bool too_long_ = false;
    bool last_ansi_ = false;
    bool started_ = false;
    text_encoding encoding_ = text_encoding::utf8;
    std::vector<value_ahead> ahead_;
    std::size_t ahead_pos_ = 0;
    value_reader reader_;
};

}  // namespace mivo
