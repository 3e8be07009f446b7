#pragma once

// Text at the Windows boundary: UTF-8 inside the program, UTF-16 for the
// API, and the system's ANSI code page for settings files saved in it.
// Every conversion is checked: text the system cannot convert, or too long
// for its calls, raises a Failure rather than becoming other text.

#include <optional>
#include <string>
#include <string_view>

#include "settings_text/code_page.h"

namespace mivo::win32 {

/// UTF-8 to UTF-16.
std::wstring widen(std::string_view utf8);

/// UTF-16 to UTF-8.
std::string narrow(std::wstring_view utf16);

/// UTF-16 to UTF-8, or nothing when the system cannot convert it (for the
/// failure texts themselves, which cannot raise one).
std::optional<std::string> narrowed(std::wstring_view utf16);

/// Text in the system's ANSI code page (932 on a Japanese desktop) to UTF-8.
std::string ansi_to_utf8(std::string_view ansi);

/// The system's ANSI code page, for decoding_reader.
class system_code_page final : public ansi_code_page {
public:
    unsigned number() const override;
    bool is_text(std::string_view bytes) const override;
    std::string to_utf8(std::string_view bytes) const override { return ansi_to_utf8(bytes); }
    std::optional<std::string> written(std::string_view utf8) const override;
};

}  // namespace mivo::win32
