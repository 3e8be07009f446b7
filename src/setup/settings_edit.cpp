#include "setup/settings_edit.h"

#include <cstddef>
#include <cstdint>

namespace mivo::setup {

namespace {

constexpr long end_of_file = -1;

// The file as units with byte offsets.
class unit_view {
public:
    unit_view(std::string_view file, unit_layout layout) : file_(file), layout_(layout) {}

    std::size_t width() const { return layout_ == unit_layout::bytes ? 1 : 2; }

    long at(std::size_t pos) const {
        if (pos + width() > file_.size()) return end_of_file;
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file_[i]); };
        switch (layout_) {
            case unit_layout::utf16le: return byte(pos) | byte(pos + 1) << 8;
            case unit_layout::utf16be: return byte(pos) << 8 | byte(pos + 1);
            default: return byte(pos);
        }
    }

    // The byte length of a blank at `pos` (space, tab, U+3000), or 0.
    std::size_t blank(std::size_t pos) const {
        long unit = at(pos);
        if (unit == ' ' || unit == '\t') return width();
        if (layout_ != unit_layout::bytes) return unit == 0x3000 ? 2 : 0;
        if (file_.substr(pos, 3) == "\xE3\x80\x80") return 3;
        if (file_.substr(pos, 2) == "\x81\x40") return 2;  // code page 932
        return 0;
    }

    std::size_t byte_order_mark() const {
        switch (layout_) {
            case unit_layout::bytes: return file_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
            default: return at(0) == 0xFEFF ? 2 : 0;
        }
    }

    // Where the field that starts at `pos` ends: at its comma, line end or
    // the end of the file.
    std::size_t field_end(std::size_t pos) const {
        while (std::size_t n = blank(pos)) pos += n;
        if (at(pos) == '"') {
            pos += width();
            for (long u = at(pos); u != end_of_file && u != '"' && u != '\r' && u != '\n'; u = at(pos))
                pos += width();
            if (at(pos) == '"') pos += width();
        }
        for (long u = at(pos); u != end_of_file && u != ',' && u != '\r' && u != '\n'; u = at(pos))
            pos += width();
        return pos;
    }

    // Past the separator at `pos`; nothing when no value follows it.
    std::optional<std::size_t> next_field(std::size_t pos) const {
        long unit = at(pos);
        if (unit == ',') return pos + width();
        if (unit == end_of_file) return std::nullopt;
        pos += width();
        if (unit == '\r' && at(pos) == '\n') pos += width();
        if (at(pos) == end_of_file) return std::nullopt;  // a final line end ends the last line
        return pos;
    }

private:
    std::string_view file_;
    unit_layout layout_;
};

}  // namespace

std::string utf16_bytes(std::string_view utf8, bool big_endian) {
    std::string out;
    auto put = [&](std::uint32_t unit) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        std::uint32_t code = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 | code >> 10);
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

std::optional<std::string> replace_values(std::string_view file, unit_layout layout,
                                          const std::optional<std::string>& excel_line,
                                          const std::optional<std::string>& data_line) {
    unit_view units(file, layout);
    std::size_t begin[3], end[3];
    std::size_t pos = units.byte_order_mark();
    if (units.at(pos) == end_of_file) return std::nullopt;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            auto next = units.next_field(pos);
            if (!next) return std::nullopt;
            pos = *next;
        }
        begin[k] = pos;
        end[k] = pos = units.field_end(pos);
    }
    auto encoded = [&](const std::optional<std::string>& line, int k) {
        if (!line) return std::string(file.substr(begin[k], end[k] - begin[k]));
        if (layout == unit_layout::bytes) return *line;
        return utf16_bytes(*line, layout == unit_layout::utf16be);
    };
    return std::string(file.substr(0, begin[1])) + encoded(excel_line, 1) +
           std::string(file.substr(end[1], begin[2] - end[1])) + encoded(data_line, 2) +
           std::string(file.substr(end[2]));
}

}  // namespace mivo::setup
