#pragma once

// Code page 932 for tests that run natively: the C library's Windows-31J
// tables (iconv), the same mapping the system's code page 932 has.

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "settings_text/code_page.h"

namespace mivo::testing {

class iconv_cp932 final : public ansi_code_page {
public:
    unsigned number() const override { return 932; }

    bool is_text(std::string_view bytes) const override { return convert(decoder_, bytes, false).has_value(); }

    std::string to_utf8(std::string_view bytes) const override { return *convert(decoder_, bytes, true); }

    std::optional<std::string> written(std::string_view utf8) const override {
        return convert(encoder_, utf8, false);
    }

private:
    /// A conversion, opened once.
    struct converter {
        iconv_t handle;
        converter(const char* to, const char* from) : handle(iconv_open(to, from)) {}
        ~converter() { iconv_close(handle); }
    };

    // `text` converted; where a byte cannot be, U+FFFD in its place when
    // `replace`, nothing at all otherwise.
    static std::optional<std::string> convert(const converter& with, std::string_view text, bool replace) {
        iconv(with.handle, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char* in = const_cast<char*>(text.data());
        std::size_t in_left = text.size();
        while (in_left > 0) {
            char buffer[256];
            char* to = buffer;
            std::size_t to_left = sizeof buffer;
            std::size_t done = iconv(with.handle, &in, &in_left, &to, &to_left);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            if (!replace) return std::nullopt;
            out += "\xEF\xBF\xBD";
            ++in;
            --in_left;
            iconv(with.handle, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

    static inline const converter decoder_{"UTF-8", "WINDOWS-31J"};
    static inline const converter encoder_{"WINDOWS-31J", "UTF-8"};
};

}  // namespace mivo::testing
