// Writes code page 932 as this system converts it, for scripts/accuracy to
// read settings files natively as Windows does (the C library's Windows-31J
// differs on single bytes such as A0 and FD-FF):
//   m BYTES VALID UNITS  MultiByteToWideChar(932) of every single byte and
//                        of every lead byte followed by any byte: VALID 1
//                        when MB_ERR_INVALID_CHARS takes it, UTF-16 UNITS
//                        joined by '+' ('-' for none)
//   w POINT BYTES        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS) of
//                        every code point of the Basic Multilingual Plane
//                        that it writes without the default character
// all in hexadecimal, one a line.
//   dump_code_page OUT

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string hex(const unsigned char* bytes, int size) {
    std::string out;
    char digits[3];
    for (int i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

void write_bytes(std::FILE* out, const unsigned char* bytes, int size) {
    wchar_t units[8];
    const char* text = reinterpret_cast<const char*>(bytes);
    int valid = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, size, units, 8) > 0;
    int count = MultiByteToWideChar(932, 0, text, size, units, 8);
    std::string joined;
    for (int i = 0; i < count; ++i) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%s%x", i ? "+" : "", static_cast<unsigned>(units[i]));
        joined += unit;
    }
    std::fprintf(out, "m %s %d %s\n", hex(bytes, size).c_str(), valid, joined.empty() ? "-" : joined.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dump_code_page OUT\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "dump_code_page: cannot write %s\n", argv[1]);
        return 2;
    }
    for (int lead = 0; lead < 256; ++lead) {
        unsigned char bytes[2] = {static_cast<unsigned char>(lead), 0};
        write_bytes(out, bytes, 1);
        if (!IsDBCSLeadByteEx(932, bytes[0])) continue;
        for (int trail = 0; trail < 256; ++trail) {
            bytes[1] = static_cast<unsigned char>(trail);
            write_bytes(out, bytes, 2);
        }
    }
    for (unsigned point = 0; point < 0x10000; ++point) {
        if (point >= 0xD800 && point < 0xE000) continue;
        wchar_t unit = static_cast<wchar_t>(point);
        unsigned char bytes[8];
        BOOL used_default = FALSE;
        int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &unit, 1, reinterpret_cast<char*>(bytes),
                                       sizeof bytes, nullptr, &used_default);
        if (size > 0 && !used_default) std::fprintf(out, "w %x %s\n", point, hex(bytes, size).c_str());
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
