// The encodings a settings file is read in on Windows. Runs under a
// Japanese locale, where the ANSI code page is 932.

#include "win32/text.h"
#include "settings_text/decoding_reader.h"
#include "../support/split_source.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mivo::win32 {
namespace {

using string_source = testing::split_source;

// "表計算" (the first character's second byte in code page 932 is a
// backslash), "データ" and "ﾌｼﾞｲ", in UTF-8.
const std::string hyou_keisan = "\xE8\xA1\xA8\xE8\xA8\x88\xE7\xAE\x97";
const std::string deeta = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
const std::string fujii = "\xEF\xBE\x8C\xEF\xBD\xBC\xEF\xBE\x9E\xEF\xBD\xB2";

struct code_page_case {
    const char* what;
    std::string file;
    std::vector<std::string> values;
    friend void PrintTo(const code_page_case& c, std::ostream* os) { *os << c.what; }
};

// Files without a mark, read with the system's own code page 932.
const code_page_case code_page_cases[] = {
    {"code page 932", "x\r\nC:\\\x95\x5C\x8C\x76\x8E\x5A\r\nD:\\\x83\x66\x81\x5B\x83\x5E\r\n",
     {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}},
    {"half-width katakana that is also valid UTF-8", "x\r\nC:\\A\r\nD:\\\xCC\xBC\xDE\xB2\r\n",
     {"x", "C:\\A", "D:\\" + fujii}},
    {"UTF-8 Japanese", "x\nC:\\" + hyou_keisan + "\nD:\\" + deeta + "\n", {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}},
    {"UTF-8 e acute without a mark stays UTF-8", "x\nC:\\Caf\xC3\xA9\n", {"x", "C:\\Caf\xC3\xA9"}},
    {"code page 932 莉子, the UTF-8 of 从q", "x\r\nC:\\Users\\\xE4\xBB\x8E\x71\r\n",
     {"x", "C:\\Users\\\xE8\x8E\x89\xE5\xAD\x90"}},
    {"code page 932 ﾅｶ, the UTF-8 of Ŷ", "x\r\nD:\\\xC5\xB6\r\n", {"x", "D:\\\xEF\xBE\x85\xEF\xBD\xB6"}},
    {"UTF-8 莉子 and ﾃﾞｰﾀ", "x\nC:\\\xE8\x8E\x89\xE5\xAD\x90\nD:\\\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x80\n",
     {"x", "C:\\\xE8\x8E\x89\xE5\xAD\x90", "D:\\\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x80"}},
    {"full-width blank of code page 932 at the end dropped, kept in quotes",
     "x\r\nC:\\\x95\x5C\x81\x40\r\n\"D:\\\x95\x5C\x81\x40\"\r\n",
     {"x", "C:\\\xE8\xA1\xA8", "D:\\\xE8\xA1\xA8\xE3\x80\x80"}},
};

class system_code_page_reading : public ::testing::TestWithParam<code_page_case> {};

TEST_P(system_code_page_reading, gives_utf8_values) {
    const code_page_case& c = GetParam();
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale";
    string_source source(c.file);
    system_code_page code_page;
    decoding_reader reader(source, code_page);
    std::vector<std::string> got;
    while (auto value = reader.next_value()) got.push_back(*value);
    EXPECT_EQ(got, c.values);
}

INSTANTIATE_TEST_SUITE_P(table, system_code_page_reading, ::testing::ValuesIn(code_page_cases));

TEST(system_code_page, tells_its_text_and_writes_only_what_it_has) {
    system_code_page code_page;
    EXPECT_EQ(code_page.number(), 932u);
    EXPECT_TRUE(code_page.is_text("\x95\x5C\xCC\xBC"));
    EXPECT_FALSE(code_page.is_text("\x95"));      // a lead byte cut off
    EXPECT_FALSE(code_page.is_text("\x81\x20"));  // no trail byte
    EXPECT_EQ(code_page.written("\xE4\xBB\x8E"), "\x98\xB8");  // 从
    EXPECT_EQ(code_page.written("D:\\" + deeta), "D:\\\x83\x66\x81\x5B\x83\x5E");
    EXPECT_EQ(code_page.written("\xC5\xB6"), std::nullopt);      // Ŷ: none
    EXPECT_EQ(code_page.written("\xC3\xA9"), std::nullopt);      // é: no best fit to e
    EXPECT_EQ(code_page.written("\xE4\xBB\xB1"), std::nullopt);  // U+4EF1
    EXPECT_EQ(code_page.written(""), "");
    // One character, one unit or one byte.
    EXPECT_TRUE(code_page.is_text("A"));
    EXPECT_TRUE(code_page.is_text("\x82\xA0"));  // あ
    EXPECT_EQ(code_page.written("A"), "A");
    EXPECT_EQ(code_page.written("\xEF\xBD\xB1"), "\xB1");  // ｱ, one byte
}

TEST(conversions, round_trip_between_utf8_and_utf16) {
    EXPECT_EQ(widen(hyou_keisan), L"\u8868\u8A08\u7B97");
    EXPECT_EQ(narrow(L"\u30C7\u30FC\u30BF"), deeta);
    EXPECT_EQ(widen(""), L"");
}

}  // namespace
}  // namespace mivo::win32
