#pragma once

// Whether bytes are well-formed UTF-8, judged apart from the program's own
// check: for tests of it and of what the readers give.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace mivo::testing {

// Whether `text` is well-formed UTF-8, by the table of well-formed byte
// sequences in the Unicode standard (table 3-7), row by row: an oracle
// that shares nothing with the reader's own check.
inline bool well_formed_utf8(const std::string& text) {
    struct byte_range {
        unsigned char low, high;
    };
    static const std::vector<std::vector<byte_range>> rows = {
        {{0x00, 0x7F}},
        {{0xC2, 0xDF}, {0x80, 0xBF}},
        {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
        {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
        {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
        {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
        {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
        {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
        {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
    };
    auto matches = [&](std::size_t at, const std::vector<byte_range>& row) {
        if (text.size() - at < row.size()) return false;
        for (std::size_t k = 0; k < row.size(); ++k) {
            auto b = static_cast<unsigned char>(text[at + k]);
            if (b < row[k].low || b > row[k].high) return false;
        }
        return true;
    };
    for (std::size_t at = 0; at < text.size();) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return matches(at, r); });
        if (row == rows.end()) return false;
        at += row->size();
    }
    return true;
}

}  // namespace mivo::testing
