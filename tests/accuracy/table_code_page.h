#pragma once

// Code page 932 as Windows converts it, from the table dump_code_page.exe
// writes under Wine (its format is described there): the native reading of
// scripts/accuracy converts exactly as the system's MultiByteToWideChar and
// WideCharToMultiByte do, a lead byte and the byte after it taken together.

#include <istream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "settings_text/code_page.h"
#include "settings_text/utf8.h"

namespace mivo::testing {

class table_code_page final : public ansi_code_page {
public:
    /// Reads the table; `complete()` tells whether it held every byte.
    explicit table_code_page(std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, first, second, third;
            fields >> kind >> first >> second;
            if (kind == "m" && fields >> third) {
                entry e{second == "1", utf8_of_units(third)};
                std::string bytes = bytes_of(first);
                if (bytes.size() == 2) lead_[static_cast<unsigned char>(bytes[0])] = true;
                to_text_[bytes] = e;
            } else if (kind == "w") {
                std::string utf8;
                append_utf8(utf8, static_cast<char32_t>(std::stoul(first, nullptr, 16)));
                written_[utf8] = bytes_of(second);
            }
        }
    }

    bool complete() const {
        for (int b = 0; b < 256; ++b)
            if (!to_text_.count(std::string(1, static_cast<char>(b)))) return false;
        return !written_.empty();
    }

    unsigned number() const override { return 932; }

    bool is_text(std::string_view bytes) const override {
        bool valid = true;
        convert(bytes, valid);
        return valid;
    }

    std::string to_utf8(std::string_view bytes) const override {
        bool valid = true;
        return convert(bytes, valid);
    }

    std::optional<std::string> written(std::string_view utf8) const override {
        std::string out;
        for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
            code_point_at(utf8, i, length);
            auto found = written_.find(std::string(utf8.substr(i, length)));
            if (found == written_.end()) return std::nullopt;
            out += found->second;
        }
        return out;
    }

private:
    struct entry {
        bool valid;
        std::string utf8;
    };

    static std::string bytes_of(const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }

    static std::string utf8_of_units(const std::string& units) {
        std::string utf8;
        if (units == "-") return utf8;
        std::istringstream in(units);
        std::string unit;
        while (std::getline(in, unit, '+')) append_utf8(utf8, static_cast<char32_t>(std::stoul(unit, nullptr, 16)));
        return utf8;
    }

    std::string convert(std::string_view bytes, bool& valid) const {
        std::string out;
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t size = lead_[static_cast<unsigned char>(bytes[i])] && i + 1 < bytes.size() ? 2 : 1;
            auto found = to_text_.find(std::string(bytes.substr(i, size)));
            if (found == to_text_.end()) {
                valid = false;
                out += "\xEF\xBF\xBD";
            } else {
                valid = valid && found->second.valid;
                out += found->second.utf8;
            }
            i += size;
        }
        return out;
    }

    bool lead_[256] = {};
    std::map<std::string, entry> to_text_;
    std::map<std::string, std::string> written_;
};

}  // namespace mivo::testing
