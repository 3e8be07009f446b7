#pragma once

// The system's ANSI code page, as the decoding of settings files needs it.
// The system converts; the portable code decides what to convert.

#include <optional>
#include <string>
#include <string_view>

namespace mivo {

/// The system's ANSI code page (932, Shift_JIS, on a Japanese desktop).
class ansi_code_page {
public:
    virtual ~ansi_code_page() = default;

    /// The code page's number.
    virtual unsigned number() const = 0;

    /// Whether `bytes` is well-formed text of this code page, every
    /// character of it defined.
    virtual bool is_text(std::string_view bytes) const = 0;

    /// `bytes` in this code page, as UTF-8.
    virtual std::string to_utf8(std::string_view bytes) const = 0;

    /// The UTF-8 text `utf8` written in this code page, or nothing when a
    /// character of it has no form there (a best-fit stand-in or the
    /// default character does not count).
    virtual std::optional<std::string> written(std::string_view utf8) const = 0;
};

}  // namespace mivo
