// Reads settings files as the Windows program decodes them, for
// scripts/accuracy: many files in one stream on standard input, each
// "<length>\n<bytes>", and for each one line of its first three values in
// hexadecimal, tab-separated (an empty field when the file ends before a
// value).
//   read_values [--code-page-table FILE]
// Natively the code page is the C library's Windows-31J, or with the option
// the table of code page 932 as Windows converts it (dump_code_page.exe).
// Built for Windows it is the system's own, as mivo_xls.exe converts.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "settings_text/decoding_reader.h"
#include "../support/split_source.h"
#include "table_code_page.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "win32/text.h"
#else
#include "../support/posix/iconv_cp932.h"
#endif

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::unique_ptr<mivo::ansi_code_page> system_code_page() {
#ifdef _WIN32
    return std::make_unique<mivo::win32::system_code_page>();
#else
    return std::make_unique<mivo::testing::iconv_cp932>();
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The files' bytes as they are: no CR LF folded, no stop at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::unique_ptr<mivo::ansi_code_page> code_page;
    if (argc == 3 && std::string(argv[1]) == "--code-page-table") {
        std::ifstream in(argv[2]);
        auto table = std::make_unique<mivo::testing::table_code_page>(in);
        if (!in.eof() || !table->complete()) {
            std::cerr << "read_values: " << argv[2] << " is not a whole table of code page 932\n";
            return 2;
        }
        code_page = std::move(table);
    } else if (argc == 1) {
        code_page = system_code_page();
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
        if (static_cast<std::size_t>(std::cin.gcount()) != length) {
            std::cerr << "read_values: the input ended inside a file\n";
            return 2;
        }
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
