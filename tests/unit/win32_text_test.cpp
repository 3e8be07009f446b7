// The encodings a settings file is read in on Windows. Runs under a
// Japanese locale, where the ANSI code page is 932.

#include "host/win32_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mivo::win32 {
namespace {

class string_source final : public byte_source {
public:
    explicit string_source(std::string text) : text_(std::move(text)) {}
    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

std::string utf16le(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// "表計算" (the first character's second byte in code page 932 is a
// backslash) and "データ", in UTF-8.
const std::string hyou_keisan = "\xE8\xA1\xA8\xE8\xA8\x88\xE7\xAE\x97";
const std::string deeta = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";

struct encoding_case {
    const char* what;
    std::string file;
    text_encoding encoding;
    std::vector<std::string> values;

    friend void PrintTo(const encoding_case& c, std::ostream* os) { *os << c.what; }
};

const encoding_case encoding_cases[] = {
    {"UTF-8 with a byte order mark", "\xEF\xBB\xBFx\r\nC:\\" + hyou_keisan + "\r\nD:\\" + deeta + "\r\n",
     text_encoding::utf8, {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}},
    {"UTF-8 without a mark", "x\nC:\\" + hyou_keisan + "\nD:\\" + deeta + "\n", text_encoding::utf8,
     {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}},
    {"code page 932", "x\r\nC:\\\x95\x5C\x8C\x76\x8E\x5A\r\nD:\\\x83\x66\x81\x5B\x83\x5E\r\n",
     text_encoding::ansi, {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}},
    {"UTF-16 LE with a mark", utf16le(L"x\r\nC:\\\u8868\u8A08\u7B97, b\r\n\"D:\\\u30C7\u30FC\u30BF\"\r\n"),
     text_encoding::utf16le, {"x", "C:\\" + hyou_keisan, "b", "D:\\" + deeta}},
    {"UTF-16 LE, a character beyond the BMP across blocks",
     utf16le(std::wstring(32765, L'a') + L"\n\U0001F600\n"), text_encoding::utf16le,
     {std::string(32765, 'a'), "\xF0\x9F\x98\x80"}},
    {"UTF-16 LE, an odd byte at the end", utf16le(L"a\nb") + "\x41", text_encoding::utf16le, {"a", "b"}},
    {"empty file", "", text_encoding::utf8, {}},
};

class decoding : public ::testing::TestWithParam<encoding_case> {};

TEST_P(decoding, tells_the_encoding_and_gives_utf8_values) {
    const encoding_case& c = GetParam();
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale";
    string_source source(c.file);
    decoding_reader reader(source);
    EXPECT_EQ(reader.encoding(), c.encoding);
    std::vector<std::string> got;
    while (auto value = reader.next_value()) got.push_back(*value);
    EXPECT_EQ(got, c.values);
}

INSTANTIATE_TEST_SUITE_P(table, decoding, ::testing::ValuesIn(encoding_cases));

TEST(utf8_check, accepts_only_well_formed_text) {
    EXPECT_TRUE(is_valid_utf8("plain " + deeta, false));
    EXPECT_FALSE(is_valid_utf8("\x95\x5C", false));          // code page 932
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF", false));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80", false));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE3\x83", false));          // cut short
    EXPECT_TRUE(is_valid_utf8("ok\xE3\x83", true));          // cut by the block's end
}

TEST(conversions, round_trip_between_utf8_and_utf16) {
    EXPECT_EQ(widen(hyou_keisan), L"\u8868\u8A08\u7B97");
    EXPECT_EQ(narrow(L"\u30C7\u30FC\u30BF"), deeta);
    EXPECT_EQ(widen(""), L"");
}

}  // namespace
}  // namespace mivo::win32
