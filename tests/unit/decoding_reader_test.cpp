// The settings file as Windows desktops save it: the form told from the
// file's first look, UTF-8 or the ANSI code page decided once a file,
// NULs, the DOS end-of-file mark, the full-width blank, and the longest
// value kept. Code page 932 is the C library's natively and the system's
// in the Windows build (test_code_page.h).

#include "settings_text/decoding_reader.h"

#include "host/failure.h"
#include "settings_text/utf8.h"
#include "settings_text/file_encoding.h"
#include "../support/split_source.h"
#include "../support/utf8_oracle.h"
#include "test_code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace mivo {
namespace {

using testing::split_source;
using testing::well_formed_utf8;

/// Everything one reading of a file gives.
struct reading {
    file_form form = file_form::bytes;
    std::vector<std::string> values;
    std::vector<bool> ansi;  // whether each value was taken in the code page
    bool too_long = false;
    bool operator==(const reading& o) const {
        return form == o.form && values == o.values && ansi == o.ansi && too_long == o.too_long;
    }
};

/// Reads every value, or with `skip_first` skips the first as the launcher
/// does.
reading read_all(const std::string& file, std::vector<std::size_t> plan = {}, bool skip_first = false) {
    testing::test_code_page code_page;
    split_source source(file, std::move(plan));
    decoding_reader reader(source, code_page);
    reading r;
    if (skip_first) reader.skip_value();
    while (auto value = reader.next_value()) {
        r.values.push_back(*value);
        r.ansi.push_back(reader.last_value_was_ansi());
    }
    r.form = reader.form();
    r.too_long = reader.too_long();
    return r;
}

std::string utf16(const std::u16string& text, bool little, bool mark) {
    std::string bytes;
    std::u16string all = mark ? u"\uFEFF" + text : text;
    for (char16_t unit : all) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

// "表計算" and "データ" in UTF-8 and in code page 932 (the second byte of 表
// is 0x5C, a backslash in ASCII).
const std::string hyou_keisan = "\xE8\xA1\xA8\xE8\xA8\x88\xE7\xAE\x97";
const std::string deeta = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
const std::string hyou_keisan_932 = "\x95\x5C\x8C\x76\x8E\x5A";
const std::string deeta_932 = "\x83\x66\x81\x5B\x83\x5E";
// "ﾌｼﾞｲ" in code page 932 is CC BC DE B2, which is also valid UTF-8: U+033C
// (a combining mark) and U+07B2 (Thaana).
const std::string fujii_932 = "\xCC\xBC\xDE\xB2";
const std::string fujii = "\xEF\xBE\x8C\xEF\xBD\xBC\xEF\xBE\x9E\xEF\xBD\xB2";
// "莉子" in code page 932 is E4 BB 8E 71, the UTF-8 of "从q"; both 从 and q
// are in code page 932.
const std::string riko = "\xE8\x8E\x89\xE5\xAD\x90";
const std::string riko_932 = "\xE4\xBB\x8E\x71";
// "ﾅｶ" is C5 B6, the UTF-8 of U+0176 (Ŷ), which code page 932 lacks.
const std::string naka_932 = "\xC5\xB6";
const std::string naka = "\xEF\xBE\x85\xEF\xBD\xB6";
// "ﾐｷ" is D0 B7, the UTF-8 of the Cyrillic з, which code page 932 has.
const std::string miki_932 = "\xD0\xB7";
// "仱" (U+4EF1, which code page 932 lacks) is E4 BB B1 in UTF-8, also
// "莉ｱ" in code page 932.
const std::string ling = "\xE4\xBB\xB1";
// "ﾃﾞｰﾀ" in UTF-8, and "事" (8E 96 in code page 932) in UTF-8, E4 BA 8B,
// whose last byte with a backslash after it is valid code page 932 too.
const std::string deeta_half = "\xEF\xBE\x83\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x80";
const std::string koto = "\xE4\xBA\x8B";
// "一丁目": 一 is U+4E00, whose low byte is NUL.
const std::u16string icchoume = u"\u4E00\u4E01\u76EE";
const std::string icchoume_utf8 = "\xE4\xB8\x80\xE4\xB8\x81\xE7\x9B\xAE";
const std::string full_width_blank = "\xE3\x80\x80";
const std::string nul(1, '\0');

struct decoding_case {
    const char* what;
    std::string file;
    file_form form;
    std::vector<std::string> values;
    std::vector<bool> ansi;
    friend void PrintTo(const decoding_case& c, std::ostream* os) { *os << c.what; }
};

const decoding_case decoding_cases[] = {
    {"UTF-8 with a byte order mark", "\xEF\xBB\xBFx\r\nC:\\" + hyou_keisan + "\r\nD:\\" + deeta + "\r\n",
     file_form::utf8_bom, {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}, {false, false, false}},
    {"UTF-8 Japanese without a mark (also valid code page 932)",
     "x\nC:\\" + hyou_keisan + "\nD:\\" + deeta + "\n", file_form::bytes,
     {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}, {false, false, false}},
    {"UTF-8 without a mark: 莉子, データ, half-width ﾃﾞｰﾀ",
     "x\nC:\\Users\\" + riko + "\nD:\\" + deeta + "\\" + deeta_half + "\n", file_form::bytes,
     {"x", "C:\\Users\\" + riko, "D:\\" + deeta + "\\" + deeta_half}, {false, false, false}},
    {"UTF-8 without a mark: one kanji and a backslash, also valid code page 932",
     "x\nC:\\" + koto + "\\x\n", file_form::bytes, {"x", "C:\\" + koto + "\\x"}, {false, false}},
    {"code page 932", "x\r\nC:\\" + hyou_keisan_932 + "\r\nD:\\" + deeta_932 + "\r\n", file_form::bytes,
     {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}, {false, true, true}},
    {"code page 932 莉子 that is the UTF-8 of 从q, both in the code page",
     "x\r\nC:\\OFFICE\r\nC:\\Users\\" + riko_932 + "\\Documents\\mivo\r\n", file_form::bytes,
     {"x", "C:\\OFFICE", "C:\\Users\\" + riko + "\\Documents\\mivo"}, {false, false, true}},
    {"code page 932 ﾅｶ that is the UTF-8 of Ŷ, which the code page lacks",
     "x\r\nC:\\OFFICE\r\nD:\\" + naka_932 + "\r\n", file_form::bytes, {"x", "C:\\OFFICE", "D:\\" + naka},
     {false, false, true}},
    {"UTF-8 з that is code page 932 ﾐｷ: a lone Cyrillic letter, likelier than two half-width letters",
     "x\r\nC:\\OFFICE\r\nD:\\" + miki_932 + "\r\n", file_form::bytes, {"x", "C:\\OFFICE", "D:\\" + miki_932},
     {false, false, false}},
    {"UTF-8 ÷ that is code page 932 ﾃｷ: a symbol the code page has",
     "x\r\nD:\\\xC3\xB7\r\n", file_form::bytes, {"x", "D:\\\xC3\xB7"}, {false, false}},
    {"UTF-8 仱, a name of one ideograph the code page lacks, that is code page 932 莉ｱ",
     "x\r\nC:\\OFFICE\r\nD:\\" + ling + "\r\n", file_form::bytes, {"x", "C:\\OFFICE", "D:\\" + ling},
     {false, false, false}},
    {"code page 932 莉ｲ, the UTF-8 of the likelier 仲, reads as 仲 (the rule's known cost)",
     "x\r\nD:\\\xE4\xBB\xB2\r\n", file_form::bytes, {"x", "D:\\\xE4\xBB\xB2"}, {false, false}},
    {"half-width katakana in code page 932 that is valid UTF-8", "x\r\nC:\\OFFICE\r\nD:\\" + fujii_932 + "\r\n",
     file_form::bytes, {"x", "C:\\OFFICE", "D:\\" + fujii}, {false, false, true}},
    {"a Latin accent in UTF-8 without a mark (e acute) stays UTF-8",
     "x\nC:\\Caf\xC3\xA9\nD:\\WORK\n", file_form::bytes,
     {"x", "C:\\Caf\xC3\xA9", "D:\\WORK"}, {false, false, false}},
    {"a Latin accent in UTF-8 with a mark stays UTF-8", "\xEF\xBB\xBFx\nC:\\Caf\xC3\xA9\n", file_form::utf8_bom,
     {"x", "C:\\Caf\xC3\xA9"}, {false, false}},
    {"UTF-16 LE with a mark", utf16(u"x\r\nC:\\\u8868\u8A08\u7B97, b\r\n\"D:\\\u30C7\u30FC\u30BF\"\r\n", true, true),
     file_form::utf16le, {"x", "C:\\" + hyou_keisan, "b", "D:\\" + deeta}, {false, false, false, false}},
    {"UTF-16 BE with a mark", utf16(u"x\r\nC:\\\u8868\u8A08\u7B97\r\nD:\\WORK\r\n", false, true),
     file_form::utf16be, {"x", "C:\\" + hyou_keisan, "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE without a mark, as cmd /u writes it", utf16(u"x\r\nC:\\OFFICE\r\nD:\\WORK\r\n", true, false),
     file_form::utf16le, {"x", "C:\\OFFICE", "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE without a mark, cmd /u's D:\\一丁目 (一 has a NUL low byte)",
     utf16(u"x\r\nC:\\OFFICE\r\nD:\\" + icchoume + u"\r\n", true, false), file_form::utf16le,
     {"x", "C:\\OFFICE", "D:\\" + icchoume_utf8}, {false, false, false}},
    {"UTF-16 LE without a mark, full-width blanks and 一, 最, 退",
     utf16(u"\u3000\u4E00\u3000\u6700\u3000\u9000\r\nC:\\A\r\nD:\\B\r\n", true, false), file_form::utf16le,
     {"\xE4\xB8\x80\xE3\x80\x80\xE6\x9C\x80\xE3\x80\x80\xE9\x80\x80", "C:\\A", "D:\\B"}, {false, false, false}},
    {"UTF-16 BE without a mark, full-width blanks and 一, 最, 退",
     utf16(u"\u3000\u4E00\u3000\u6700\u3000\u9000\r\nC:\\A\r\nD:\\B\r\n", false, false), file_form::utf16be,
     {"\xE4\xB8\x80\xE3\x80\x80\xE6\x9C\x80\xE3\x80\x80\xE9\x80\x80", "C:\\A", "D:\\B"}, {false, false, false}},
    {"UTF-16 BE without a mark", utf16(u"x\r\nC:\\OFFICE\r\nD:\\WORK\r\n", false, false),
     file_form::utf16be, {"x", "C:\\OFFICE", "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE without a mark, Japanese from the first character",
     utf16(u"\u8868\r\nC:\\\u8868\u8A08\u7B97\r\n", true, false), file_form::utf16le,
     {"\xE8\xA1\xA8", "C:\\" + hyou_keisan}, {false, false}},
    {"UTF-16 LE without a mark, a first line longer than the first look",
     utf16(std::u16string(5000, u'a') + u"\r\nC:\\OFFICE\r\nD:\\WORK\r\n", true, false), file_form::utf16le,
     {std::string(5000, 'a'), "C:\\OFFICE", "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE, a character beyond the BMP and a lone surrogate",
     utf16(u"a\n\U0001F600\n\xD800z\n", true, true), file_form::utf16le,
     {"a", "\xF0\x9F\x98\x80", "\xEF\xBF\xBDz"}, {false, false, false}},
    {"UTF-16 LE, an odd byte at the end is dropped", utf16(u"a\nb", true, true) + "\x41", file_form::utf16le,
     {"a", "b"}, {false, false}},
    {"UTF-16 LE, a NUL character stays in its value", utf16(u"x\nC:\\A\nD:\\" + std::u16string(1, u'\0') + u"B\n", true, false),
     file_form::utf16le, {"x", "C:\\A", "D:\\" + nul + "B"}, {false, false, false}},
    {"UTF-16, Ctrl-Z is a character, not the end", utf16(u"x\nC:\\A\x1A\nD:\\B\n", true, true),
     file_form::utf16le, {"x", "C:\\A\x1A", "D:\\B"}, {false, false, false}},
    {"a NUL byte in an 8-bit file leaves it 8-bit", "x\r\nC:\\A" + nul + "B\r\nD:\\W\r\n",
     file_form::bytes, {"x", "C:\\A" + nul + "B", "D:\\W"}, {false, false, false}},
    {"a NUL after the last line feed, which is at an even offset", "x\r\nC:\\A\r\nD:\\W\r\n" + nul,
     file_form::bytes, {"x", "C:\\A", "D:\\W", nul}, {false, false, false, false}},
    {"a NUL at the start of line 3 is part of that value", "x\r\nC:\\A\r\n" + nul + "D:\\W\r\n",
     file_form::bytes, {"x", "C:\\A", nul + "D:\\W"}, {false, false, false}},
    {"two NULs at odd offsets in a short file", "x\nA\nB" + nul + "C" + nul, file_form::bytes,
     {"x", "A", "B" + nul + "C" + nul}, {false, false, false}},
    {"three NULs at odd offsets in a longer file leave it 8-bit",
     "x\r\nC:\\Program Files\\Office\\" + nul + "\r\nD:\\" + nul + "W" + nul + "\r\n", file_form::bytes,
     {"x", "C:\\Program Files\\Office\\" + nul, "D:\\" + nul + "W" + nul}, {false, false, false}},
    {"Ctrl-Z right after the last value ends the file", "x\r\nC:\\A\r\nD:\\W\x1A", file_form::bytes,
     {"x", "C:\\A", "D:\\W"}, {false, false, false}},
    {"Ctrl-Z after two lines: no third value", "x\r\nC:\\A\r\n\x1A\r\nD:\\W\r\n", file_form::bytes,
     {"x", "C:\\A"}, {false, false}},
    {"Ctrl-Z ends a UTF-8 file with a mark", "\xEF\xBB\xBFx\nC:\\A\x1A\nD:\\W\n", file_form::utf8_bom,
     {"x", "C:\\A"}, {false, false}},
    {"Ctrl-Z ends a code page 932 file", "x\r\nC:\\" + hyou_keisan_932 + "\x1A", file_form::bytes,
     {"x", "C:\\" + hyou_keisan}, {false, true}},
    {"full-width blanks around an unquoted UTF-8 value are dropped",
     "x\n" + full_width_blank + "C:\\OFFICE " + full_width_blank + "\n" + full_width_blank + "\"D:\\W " +
         full_width_blank + "\"\n",
     file_form::bytes, {"x", "C:\\OFFICE", "D:\\W " + full_width_blank}, {false, false, false}},
    {"full-width blanks around an unquoted code page 932 value are dropped",
     "x\r\n\x81\x40" "C:\\" + hyou_keisan_932 + "\x81\x40\r\n\"D:\\" + deeta_932 + "\x81\x40\"\r\n",
     file_form::bytes, {"x", "C:\\" + hyou_keisan, "D:\\" + deeta + full_width_blank}, {false, true, true}},
    {"full-width blanks in UTF-16", utf16(u"x\r\n\u3000C:\\OFFICE\u3000\r\n\"\u3000D:\\W\"\r\n", true, true),
     file_form::utf16le, {"x", "C:\\OFFICE", full_width_blank + "D:\\W"}, {false, false, false}},
    {"the fourth value does not decide: 莉子 stays 莉子 though あ after it is no code page text",
     "x\r\nC:\\OFFICE\r\nD:\\" + riko_932 + "\r\n\xE3\x81\x82\r\n", file_form::bytes,
     {"x", "C:\\OFFICE", "D:\\" + riko, "\xE3\x81\x82"}, {false, false, true, false}},
    {"empty file", "", file_form::bytes, {}, {}},
};

class decoding : public ::testing::TestWithParam<decoding_case> {};

TEST_P(decoding, tells_the_form_and_gives_utf8_values_however_the_file_is_split) {
    const decoding_case& c = GetParam();
    reading whole = read_all(c.file);
    EXPECT_EQ(whole.form, c.form);
    EXPECT_EQ(whole.values, c.values);
    EXPECT_EQ(whole.ansi, c.ansi);
    EXPECT_FALSE(whole.too_long);
    std::mt19937 random(20261218);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> plan(1 + random() % 5);
        for (auto& size : plan) size = 1 + random() % (round < 100 ? 7 : 5000);
        ASSERT_EQ(read_all(c.file, plan), whole) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(table, decoding, ::testing::ValuesIn(decoding_cases));

TEST(well_formed_utf8, is_the_standards_table) {
    EXPECT_TRUE(well_formed_utf8("a" + deeta + "\xF0\x9F\x98\x80" + std::string(1, '\0')));
    for (const char* bad : {"\x80", "\xC1\xBF", "\xE0\x9F\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                            "\xE3\x83", "\xFF"})
        EXPECT_FALSE(well_formed_utf8(bad)) << bad;
}

// Random files built from the pieces that matter: marks, NULs, line ends,
// commas, quotes, full-width blanks, double-byte characters, surrogates.
TEST(decoding, random_files_read_the_same_in_any_blocks) {
    const std::vector<std::string> pieces = {
        "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", std::string(1, '\0'), "\r", "\n", "\r\n", ",", "\"", " ",
        "\t", "a", "C:\\", full_width_blank, "\x81\x40", hyou_keisan, hyou_keisan_932, fujii_932,
        "\xD8\x3D\xDE\x00", "\x3D\xD8", "\x00\xDC", "\xC3\xA9", "\xE3\x83", "\xFF"};
    std::mt19937 random(7);
    for (int file_number = 0; file_number < 3000; ++file_number) {
        std::string file;
        std::size_t count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) file += pieces[random() % pieces.size()];
        if (random() % 8 == 0) file += std::string(random() % 9000, 'x');
        reading whole = read_all(file);
        std::vector<std::size_t> plan(1 + random() % 4);
        for (auto& size : plan) size = 1 + random() % 64;
        ASSERT_EQ(read_all(file, plan), whole) << "file " << file_number;
        for (const auto& value : whole.values)
            ASSERT_TRUE(well_formed_utf8(value) || whole.form == file_form::utf8_bom) << "file " << file_number;
    }
}

TEST(decoding, a_value_longer_than_a_windows_path_stops_the_reader) {
    // 32,767 UTF-16 units is the longest path, whatever bytes a unit takes.
    const std::string katakana_932(longest_path_units, '\xB1');  // each byte one unit
    const std::string kanji = "\xE8\xA1\xA8";                    // 表: three bytes, one unit
    const std::string emoji = "\xF0\x9F\x98\x80";                // four bytes, two units
    auto times = [](const std::string& text, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += text;
        return out;
    };
    struct {
        const char* what;
        std::string value;
        bool too_long;
    } cases[] = {
        {"ASCII at the limit", std::string(longest_path_units, 'a'), false},
        {"ASCII past the limit", std::string(longest_path_units + 1, 'a'), true},
        {"code page 932 at the limit", katakana_932, false},
        {"code page 932 past the limit", katakana_932 + "\xB1", true},
        {"20,000 three-byte characters", times(kanji, 20000), false},
        {"three-byte characters at the limit", times(kanji, longest_path_units), false},
        {"three-byte characters past the limit", times(kanji, longest_path_units + 1), true},
        {"four-byte characters at the limit", times(emoji, longest_path_units / 2) + "a", false},
        {"four-byte characters past the limit", times(emoji, longest_path_units / 2 + 1), true},
        {"past the bytes any path needs", std::string(longest_value_bytes + 1, 'a'), true},
    };
    for (const auto& c : cases) {
        reading r = read_all("x\n" + c.value + "\nD:\\WORK\n");
        EXPECT_EQ(r.too_long, c.too_long) << c.what;
        EXPECT_EQ(r.values.size(), c.too_long ? 1u : 3u) << c.what;
    }
    reading utf16_file = read_all(utf16(u"x\n" + std::u16string(longest_path_units + 1, u'\u8868') + u"\n", true, true));
    EXPECT_TRUE(utf16_file.too_long);
    reading utf16_at_limit = read_all(utf16(u"x\n" + std::u16string(longest_path_units, u'\u8868') + u"\n", true, true));
    EXPECT_FALSE(utf16_at_limit.too_long);
}

TEST(decoding, reads_no_further_into_a_long_value_than_the_longest_it_keeps) {
    testing::test_code_page code_page;
    split_source source("x\n" + std::string(4 * longest_value_bytes, 'a') + "\n", {});
    decoding_reader reader(source, code_page);
    EXPECT_EQ(reader.next_value(), "x");
    EXPECT_EQ(reader.next_value(), std::nullopt);
    EXPECT_TRUE(reader.too_long());
    EXPECT_LE(source.bytes_read(), longest_value_bytes + 3 * 4096);
}

TEST(decoding, the_form_is_told_from_the_first_4096_bytes) {
    // 1,536 units without a NUL, then 512 with one in the second byte: a
    // quarter of the look's 2,048 units, UTF-16 LE; a byte less holds 511
    // of 2,047, short of a quarter.
    std::string file;
    for (int i = 0; i < 1536; ++i) file += "ab";
    for (int i = 0; i < 512; ++i) file += std::string("a\0", 2);
    file += "bb";
    testing::test_code_page code_page;
    split_source source(file, {});
    decoding_reader reader(source, code_page);
    reader.next_value();
    EXPECT_EQ(reader.form(), file_form::utf16le);
}

TEST(decoding, reads_nothing_after_ctrl_z) {
    testing::test_code_page code_page;
    const std::string file = std::string(10000, 'x') + "\nC:\\A\x1A";
    split_source source(file + std::string(200000, 'z'), {});
    decoding_reader reader(source, code_page);
    EXPECT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), "C:\\A");
    EXPECT_EQ(reader.next_value(), std::nullopt);
    EXPECT_LE(source.bytes_read(), file.size() + 4096);
}

TEST(decoding, a_long_first_line_does_not_decide_for_the_code_page_values_after_it) {
    const std::string file =
        std::string(70000, 'a') + "\r\nC:\\" + hyou_keisan_932 + "\r\nD:\\" + fujii_932 + "\r\n";
    for (std::vector<std::size_t> plan : {std::vector<std::size_t>{}, {1}, {4095, 3}, {65536}}) {
        reading r = read_all(file, plan, true);
        EXPECT_EQ(r.values, (std::vector<std::string>{"C:\\" + hyou_keisan, "D:\\" + fujii}));
        EXPECT_EQ(r.ansi, (std::vector<bool>{true, true}));
    }
}

TEST(decoding, a_first_value_too_long_to_keep_stops_the_reader_when_it_is_read) {
    testing::test_code_page code_page;
    split_source source(std::string(longest_value_bytes * 2, 'a') + "\nC:\\OFFICE\n", {});
    decoding_reader reader(source, code_page);
    EXPECT_EQ(reader.next_value(), std::nullopt);
    EXPECT_TRUE(reader.too_long());
    EXPECT_FALSE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), std::nullopt);
}

TEST(decoding, a_skipped_first_value_decides_with_the_rest) {
    // あ (E3 81 82) is no code page text: the file is UTF-8, and E4 BB 8E 71
    // is 从q, not the 莉子 it would be alone.
    reading r = read_all("\xE3\x81\x82\r\nC:\\OFFICE\r\nD:\\" + riko_932 + "\r\n", {}, true);
    EXPECT_EQ(r.values, (std::vector<std::string>{"C:\\OFFICE", "D:\\" + riko_932}));
    EXPECT_EQ(read_all("x\r\nC:\\OFFICE\r\nD:\\" + riko_932 + "\r\n", {}, true).values,
              (std::vector<std::string>{"C:\\OFFICE", "D:\\" + riko}));
}

TEST(decoding, the_first_value_is_skipped_however_long) {
    testing::test_code_page code_page;
    split_source source(std::string(longest_value_bytes * 2, 'a') + "\nC:\\OFFICE\n", {});
    decoding_reader reader(source, code_page);
    EXPECT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), "C:\\OFFICE");
}

TEST(decoding, says_no_value_was_taken_in_the_code_page_before_one_is_read) {
    testing::test_code_page code_page;
    for (const std::string& file : {std::string(), std::string("x\r\n\x95\x5C\r\n")}) {
        split_source source(file, {});
        decoding_reader reader(source, code_page);
        EXPECT_FALSE(reader.last_value_was_ansi()) << file.size();
        reader.next_value();
        EXPECT_FALSE(reader.last_value_was_ansi()) << file.size();
    }
}

/// `text` (UTF-8) as code page 932 writes it.
std::string in_932(const std::string& text) {
    testing::test_code_page code_page;
    auto bytes = code_page.written(text);
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or("");
}

// A file saved by one editor: its three values read as they were written.
struct saved_file {
    const char* what;
    bool in_code_page;  // saved as "ANSI"; else as UTF-8 without a mark
    std::string first, excel, data;
    friend void PrintTo(const saved_file& c, std::ostream* os) { *os << c.what; }
};

const saved_file saved_files[] = {
    // UTF-8 without a mark that the old value-by-value rule read as code page 932.
    {"Größ: ﾃｶﾃ歃 swallowed a backslash", false, "x", "C:\\OFFICE", "C:\\Users\\Größ\\Desktop"},
    {"Équipe", false, "x", "C:\\OFFICE", "E:\\Documentos\\Équipe"},
    {"Café", false, "x", "C:\\OFFICE", "C:\\Café"},
    {"黒𥔎, a kanji the code page lacks", false, "x", "C:\\OFFICE", "F:\\黒𥔎\\ねぐら"},
    {"a lone kanji before a backslash: 侘", false, "x", "C:\\OFFICE", "D:\\侘\\"},
    {"翔, a Jinmeiyō kanji of JIS level 2", false, "x", "C:\\OFFICE", "C:\\Users\\翔\\Documents"},
    {"Cyrillic Ч alone", false, "x", "C:\\OFFICE", "D:\\Ч\\"},
    {"Cyrillic з alone, not ﾐｷ", false, "x", "C:\\OFFICE", "D:\\з"},
    {"÷, not ﾃｷ", false, "x", "C:\\OFFICE", "D:\\÷"},
    {"a short value: 薔薇", false, "x", "C:\\OFFICE", "薔薇"},
    {"a short value: 崔_79", false, "x", "C:\\OFFICE", "崔_79"},
    {"the first value decides with the rest: München", false, "München", "C:\\OFFICE", "D:\\WORK"},
    {"UTF-8 莉子, データ, ﾃﾞｰﾀ", false, "x", "C:\\Users\\莉子", "D:\\データ\\ﾃﾞｰﾀ"},
    {"UTF-8 事 before a backslash", false, "x", "C:\\事\\x", "D:\\WORK"},
    {"UTF-8 表計算", false, "x", "C:\\表計算", "D:\\データ"},
    // Code page 932 that the old rule read as UTF-8.
    {"莉絵, not 今G", true, "x", "C:\\OFFICE", "D:\\莉絵"},
    {"隨處, not 笙|", true, "x", "C:\\OFFICE", "D:\\隨處"},
    {"閨房, not 聖[", true, "x", "C:\\OFFICE", "D:\\閨房"},
    // Code page 932 the old rule read right.
    {"莉子, also the UTF-8 of 从q", true, "x", "C:\\OFFICE", "C:\\Users\\莉子\\Documents\\mivo"},
    {"ﾅｶ, also the UTF-8 of Ŷ", true, "x", "C:\\OFFICE", "D:\\ﾅｶ"},
    {"ﾌｼﾞｲ, also UTF-8", true, "x", "C:\\OFFICE", "D:\\ﾌｼﾞｲ"},
    {"表計算 and データ", true, "x", "C:\\表計算", "D:\\データ"},
};

class saved : public ::testing::TestWithParam<saved_file> {};

TEST_P(saved, reads_as_its_writer_wrote_it) {
    const saved_file& c = GetParam();
    auto form = [&](const std::string& text) { return c.in_code_page ? in_932(text) : text; };
    reading r = read_all(form(c.first) + "\r\n" + form(c.excel) + "\r\n" + form(c.data) + "\r\n");
    EXPECT_EQ(r.values, (std::vector<std::string>{c.first, c.excel, c.data}));
}

INSTANTIATE_TEST_SUITE_P(table, saved, ::testing::ValuesIn(saved_files));

// Each end of the surrogate ranges and the units beside them, in both
// byte orders: a pair is one character, a lone half U+FFFD, a unit beside
// the ranges itself.
TEST(decoding_utf16, surrogates_at_each_end_of_their_ranges) {
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"\xD7FF", "\xED\x9F\xBF"},
        {u"\xE000", "\xEE\x80\x80"},
        {u"\xDBFF" u"a", "\xEF\xBF\xBD" "a"},
        {u"\xDC00" u"a", "\xEF\xBF\xBD" "a"},
        {u"\xDFFF" u"a", "\xEF\xBF\xBD" "a"},
        {u"a\xDBFF", "a\xEF\xBF\xBD"},
        {u"\xD7FF\xDC00", "\xED\x9F\xBF\xEF\xBF\xBD"},
        {u"\xDBFF\xE000", "\xEF\xBF\xBD\xEE\x80\x80"},
        {u"\xDBFF\xDBFF\xDC00", "\xEF\xBF\xBD\xF4\x8F\xB0\x80"},
        {u"\xDC00\xDC00", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    std::u16string pairs;
    pairs += char16_t(0xD800);
    pairs += char16_t(0xDC00);
    pairs += char16_t(0xDBFF);
    pairs += char16_t(0xDFFF);
    pairs += char16_t(0xD800);
    pairs += char16_t(0xDFFF);
    for (bool little : {true, false}) {
        for (const auto& c : cases) {
            std::u16string units;
            for (char16_t u : c.units) units += u;
            reading r = read_all(utf16(u"x\r\nC:\\A\r\n" + units + u"\r\n", little, true));
            EXPECT_EQ(r.values, (std::vector<std::string>{"x", "C:\\A", c.utf8})) << little;
        }
        reading r = read_all(utf16(u"x\r\nC:\\A\r\n" + pairs + u"\r\n", little, true));
        EXPECT_EQ(r.values, (std::vector<std::string>{"x", "C:\\A", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xF0\x90\x8F\xBF"}));
    }
}

// Past the first look the UTF-16 text comes in the blocks the file gives:
// a pair, a lone high surrogate or an odd byte split between blocks waits
// for the rest, at every place it can fall.
TEST(decoding_utf16, pairs_split_between_blocks_past_the_first_look) {
    const std::string grin = "\xF0\x9F\x98\x80", grin2 = "\xF0\x9F\x98\x81", replacement = "\xEF\xBF\xBD";
    const std::vector<std::vector<std::size_t>> plans = {{}, {1}, {2}, {3}, {1, 2, 5}, {4095}, {4097, 1}};
    for (bool little : {true, false}) {
        for (std::size_t pad = 2040; pad < 2052; ++pad) {
            const std::u16string a(pad, u'a');
            const struct {
                std::string file;
                std::vector<std::string> values;
            } files[] = {
                {utf16(u"x\r\n" + a + u"\U0001F600b\xD800\r\n\U0001F601", little, true),
                 {"x", std::string(pad, 'a') + grin + "b" + replacement, grin2}},
                {utf16(u"x\r\n" + a + u"\U0001F600\U0001F601\xDC00\xD800", little, true),
                 {"x", std::string(pad, 'a') + grin + grin2 + replacement + replacement}},
                {utf16(u"x\r\n" + a + u"\U0001F600", little, true) + "\x41",
                 {"x", std::string(pad, 'a') + grin}},
            };
            for (const auto& f : files) {
                for (const auto& plan : plans) {
                    reading r = read_all(f.file, plan);
                    ASSERT_EQ(r.values, f.values) << little << ", " << pad << " a, plan of " << plan.size()
                                                  << " from " << (plan.empty() ? 0 : plan[0]);
                    ASSERT_FALSE(r.too_long);
                }
            }
        }
    }
}

TEST(utf8_check, accepts_only_well_formed_text) {
    EXPECT_TRUE(is_valid_utf8("plain " + deeta));
    EXPECT_FALSE(is_valid_utf8("\x95\x5C"));      // code page 932
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xE3\x83"));      // cut short
}

}  // namespace
}  // namespace mivo

namespace mivo {
namespace {

/// A file whose every read fails, as a disk error would.
class failing_source final : public byte_source {
public:
    std::size_t read_some(char*, std::size_t) override { throw Failure{23, "read error"}; }
};

TEST(decoding, reads_nothing_until_a_value_is_asked_for_and_then_raises_the_read_failure) {
    failing_source source;
    testing::test_code_page code_page;
    decoding_reader reader(source, code_page);  // must not read: the file's owner is not built yet
    try {
        reader.next_value();
        FAIL() << "the read failure must reach the caller";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, 23);
    }
}

}  // namespace
}  // namespace mivo
