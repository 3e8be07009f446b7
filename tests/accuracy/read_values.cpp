// Reads settings files as the Windows program decodes them, natively, for
// scripts/accuracy: many files in one stream, each "<length>\n<bytes>", and
// for each one line of its first three values in hexadecimal, tab-separated
// (an empty field when the file ends before a value).
//   read_values [--code-page-table FILE]
// The code page is the C library's Windows-31J, or with the option a table
// of code page 932 as Windows converts it (written by dump_code_page.exe).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "settings_text/decoding_reader.h"
#include "settings_text/utf8.h"
#include "../support/posix/iconv_cp932.h"
#include "../support/split_source.h"

namespace {

// Code page 932 from a table of "<bytes in hex> <code point in hex>" lines.
class table_code_page final : public mivo::ansi_code_page {
public:
    explicit table_code_page(std::istream& in) {
        std::string bytes_hex;
        unsigned long point;
        while (in >> bytes_hex >> std::hex >> point) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < bytes_hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(bytes_hex.substr(i, 2), nullptr, 16));
            std::string utf8;
            mivo::append_utf8(utf8, static_cast<char32_t>(point));
            to_point_[bytes] = utf8;
            if (!from_point_.count(utf8)) from_point_[utf8] = bytes;
        }
    }
    unsigned number() const override { return 932; }
    bool is_text(std::string_view bytes) const override { return convert(bytes, false).has_value(); }
    std::string to_utf8(std::string_view bytes) const override { return *convert(bytes, true); }
    std::optional<std::string> written(std::string_view utf8) const override {
        std::string out;
        for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
            mivo::code_point_at(utf8, i, length);
            auto found = from_point_.find(std::string(utf8.substr(i, length)));
            if (found == from_point_.end()) return std::nullopt;
            out += found->second;
        }
        return out;
    }

private:
    std::optional<std::string> convert(std::string_view bytes, bool replace) const {
        std::string out;
        for (std::size_t i = 0; i < bytes.size();) {
            auto two = i + 1 < bytes.size() ? to_point_.find(std::string(bytes.substr(i, 2))) : to_point_.end();
            if (two != to_point_.end()) {
                out += two->second;
                i += 2;
                continue;
            }
            auto one = to_point_.find(std::string(bytes.substr(i, 1)));
            if (one == to_point_.end()) {
                if (!replace) return std::nullopt;
                out += "\xEF\xBF\xBD";
            } else {
                out += one->second;
            }
            ++i;
        }
        return out;
    }
    std::map<std::string, std::string> to_point_, from_point_;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<mivo::ansi_code_page> code_page;
    if (argc == 3 && std::string(argv[1]) == "--code-page-table") {
        std::ifstream table(argv[2]);
        if (!table) {
            std::cerr << "read_values: cannot read " << argv[2] << "\n";
            return 2;
        }
        code_page = std::make_unique<table_code_page>(table);
    } else if (argc == 1) {
        code_page = std::make_unique<mivo::testing::iconv_cp932>();
    } else {
        std::cerr << "usage: read_values [--code-page-table FILE]\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    std::size_t length;
    while (std::cin >> length) {
        std::cin.get();
        std::string bytes(length, '\0');
        std::cin.read(&bytes[0], static_cast<std::streamsize>(length));
        mivo::testing::split_source source(bytes);
        mivo::decoding_reader reader(source, *code_page);
        std::string line;
        for (int k = 0; k < 3; ++k) {
            auto value = reader.next_value();
            if (k) line += '\t';
            if (value) line += hex(*value);
        }
        std::cout << line << '\n';
    }
    return 0;
}
