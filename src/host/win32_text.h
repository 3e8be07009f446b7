#pragma once

// Text at the Windows boundary: UTF-8 inside the program, UTF-16 for the
// API, and the encodings a settings file may be saved in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/value_reader.h"

namespace mivo::win32 {

/// UTF-8 to UTF-16.
std::wstring widen(std::string_view utf8);

/// UTF-16 to UTF-8.
std::string narrow(std::wstring_view utf16);

/// Text in the system's ANSI code page (932 on a Japanese desktop) to UTF-8.
std::string ansi_to_utf8(std::string_view ansi);

/// Whether `bytes` is valid UTF-8. When `may_be_cut` is set, a character
/// cut off at the very end counts as valid.
bool is_valid_utf8(std::string_view bytes, bool may_be_cut);

/// The encodings a settings file is read in.
enum class text_encoding { utf8, utf16le, ansi };

/// Reads values from a file in the encoding it was saved in: a UTF-8 or
/// UTF-16 LE byte order mark is honoured; without one, text whose first
/// block is valid UTF-8 is UTF-8, anything else the ANSI code page.
/// Values come out as UTF-8.
class decoding_reader final : private byte_source {
public:
    explicit decoding_reader(byte_source& raw);

    text_encoding encoding() const { return encoding_; }

    /// The next value, or nothing when the file ends before one.
    std::optional<std::string> next_value();

    /// Reads past the next value; false when the file ends before one.
    bool skip_value();

private:
    std::size_t read_some(char* buffer, std::size_t size) override;
    std::size_t read_raw(char* buffer, std::size_t size);
    bool decode_more();

    byte_source& raw_;
    std::string first_block_;  // read to tell the encoding, served first
    std::size_t first_pos_ = 0;
    text_encoding encoding_ = text_encoding::utf8;
    std::string utf16_carry_;  // an odd byte or a lone high surrogate
    std::string decoded_;      // UTF-16 text decoded and not yet served
    std::size_t decoded_pos_ = 0;
    value_reader reader_;
};

}  // namespace mivo::win32
