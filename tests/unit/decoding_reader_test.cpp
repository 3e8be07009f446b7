// The settings file as Windows desktops save it: the form told from the
// file's start, UTF-8 or the ANSI code page decided value by value, the
// full-width blank, and the longest value kept. The system's code page is
// stood in for by a small code page 932 of the test's own; the real one is
// used by the Windows tests.

#include "settings_text/decoding_reader.h"

#include "host/failure.h"
#include "../support/split_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace mivo {
namespace {

/// Code page 932 as far as these tests need it: its byte structure, the
/// half-width katakana, and the double-byte characters the cases use.
class test_cp932 final : public ansi_code_page {
public:
    std::string to_utf8(std::string_view bytes) const override {
        static const std::map<std::string, std::string> pairs = {
            {"\x95\x5C", "\xE8\xA1\xA8"},  // 表
            {"\x8C\x76", "\xE8\xA8\x88"},  // 計
            {"\x8E\x5A", "\xE7\xAE\x97"},  // 算
            {"\x83\x66", "\xE3\x83\x87"},  // デ
            {"\x81\x5B", "\xE3\x83\xBC"},  // ー
            {"\x83\x5E", "\xE3\x82\xBF"},  // タ
            {"\x81\x40", "\xE3\x80\x80"},  // the full-width blank
        };
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c >= 0xA1 && c <= 0xDF) {  // U+FF61 onwards
                unsigned point = 0xFF61 + (c - 0xA1);
                out += static_cast<char>(0xE0 | point >> 12);
                out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (point & 0x3F));
            } else {
                auto found = pairs.find(std::string(bytes.substr(i, 2)));
                out += found != pairs.end() ? found->second : "\xEF\xBF\xBD";
                ++i;
            }
        }
        return out;
    }

    bool is_double_byte_text(std::string_view bytes) const override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
            bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
            if (!lead || i + 1 == bytes.size()) return false;
            unsigned char t = static_cast<unsigned char>(bytes[++i]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
        }
        return true;
    }
};

using testing::split_source;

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
    test_cp932 code_page;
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
const std::string full_width_blank = "\xE3\x80\x80";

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
    {"code page 932", "x\r\nC:\\" + hyou_keisan_932 + "\r\nD:\\" + deeta_932 + "\r\n", file_form::bytes,
     {"x", "C:\\" + hyou_keisan, "D:\\" + deeta}, {false, true, true}},
    {"half-width katakana in code page 932 that is valid UTF-8", "x\r\nC:\\OFFICE\r\nD:\\" + fujii_932 + "\r\n",
     file_form::bytes, {"x", "C:\\OFFICE", "D:\\" + fujii}, {false, false, true}},
    {"a Latin accent in UTF-8 (e acute) stays UTF-8", "x\nC:\\Caf\xC3\xA9\nD:\\WORK\n", file_form::bytes,
     {"x", "C:\\Caf\xC3\xA9", "D:\\WORK"}, {false, false, false}},
    {"UTF-8 Cyrillic that is valid code page 932 is the code page",
     "x\nD:\\\xD0\x94\xD0\xB0\n", file_form::bytes, {"x", "D:\\\xEF\xBE\x90\xEF\xBF\xBD\xEF\xBD\xB0"}, {false, true}},
    {"UTF-16 LE with a mark", utf16(u"x\r\nC:\\\u8868\u8A08\u7B97, b\r\n\"D:\\\u30C7\u30FC\u30BF\"\r\n", true, true),
     file_form::utf16le, {"x", "C:\\" + hyou_keisan, "b", "D:\\" + deeta}, {false, false, false, false}},
    {"UTF-16 BE with a mark", utf16(u"x\r\nC:\\\u8868\u8A08\u7B97\r\nD:\\WORK\r\n", false, true),
     file_form::utf16be, {"x", "C:\\" + hyou_keisan, "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE without a mark, as cmd /u writes it", utf16(u"x\r\nC:\\OFFICE\r\nD:\\WORK\r\n", true, false),
     file_form::utf16le, {"x", "C:\\OFFICE", "D:\\WORK"}, {false, false, false}},
    {"UTF-16 BE without a mark", utf16(u"x\r\nC:\\OFFICE\r\nD:\\WORK\r\n", false, false),
     file_form::utf16be, {"x", "C:\\OFFICE", "D:\\WORK"}, {false, false, false}},
    {"UTF-16 LE without a mark, Japanese from the first character",
     utf16(u"\u8868\r\nC:\\\u8868\u8A08\u7B97\r\n", true, false), file_form::utf16le,
     {"\xE8\xA1\xA8", "C:\\" + hyou_keisan}, {false, false}},
    {"UTF-16 LE, a character beyond the BMP and a lone surrogate",
     utf16(u"a\n\U0001F600\n\xD800z\n", true, true), file_form::utf16le,
     {"a", "\xF0\x9F\x98\x80", "\xEF\xBF\xBDz"}, {false, false, false}},
    {"UTF-16 LE, an odd byte at the end is dropped", utf16(u"a\nb", true, true) + "\x41", file_form::utf16le,
     {"a", "b"}, {false, false}},
    {"a NUL byte in an 8-bit file leaves it 8-bit", std::string("x\r\nC:\\A\0B\r\nD:\\W\r\n", 16),
     file_form::bytes, {"x", std::string("C:\\A\0B", 6), "D:\\W"}, {false, false, false}},
    {"full-width blanks around an unquoted UTF-8 value are dropped",
     "x\n" + full_width_blank + "C:\\OFFICE " + full_width_blank + "\n" + full_width_blank + "\"D:\\W " +
         full_width_blank + "\"\n",
     file_form::bytes, {"x", "C:\\OFFICE", "D:\\W " + full_width_blank}, {false, false, false}},
    {"full-width blanks around an unquoted code page 932 value are dropped",
     "x\r\n\x81\x40" "C:\\" + hyou_keisan_932 + "\x81\x40\r\n\"D:\\" + deeta_932 + "\x81\x40\"\r\n",
     file_form::bytes, {"x", "C:\\" + hyou_keisan, "D:\\" + deeta + full_width_blank}, {false, true, true}},
    {"full-width blanks in UTF-16", utf16(u"x\r\n\u3000C:\\OFFICE\u3000\r\n\"\u3000D:\\W\"\r\n", true, true),
     file_form::utf16le, {"x", "C:\\OFFICE", full_width_blank + "D:\\W"}, {false, false, false}},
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
        for (const auto& value : whole.values) ASSERT_TRUE(is_valid_utf8(value) || whole.form == file_form::utf8_bom);
    }
}

TEST(decoding, a_value_longer_than_a_windows_path_stops_the_reader) {
    // 32,767 units is the longest path: in UTF-8, in the code page, in UTF-16.
    const std::string katakana_932(longest_path_units, '\xB1');  // each byte one unit
    struct {
        const char* what;
        std::string value;
        bool too_long;
    } cases[] = {
        {"ASCII at the limit", std::string(longest_path_units, 'a'), false},
        {"ASCII past the limit", std::string(longest_path_units + 1, 'a'), true},
        {"code page 932 at the limit", katakana_932, false},
        {"code page 932 past the limit", katakana_932 + "\xB1", true},
        {"past the bytes any path needs", std::string(longest_value_bytes + 1, 'a'), true},
    };
    for (const auto& c : cases) {
        reading r = read_all("x\n" + c.value + "\nD:\\WORK\n");
        EXPECT_EQ(r.too_long, c.too_long) << c.what;
        EXPECT_EQ(r.values.size(), c.too_long ? 1u : 3u) << c.what;
    }
    reading utf16_file = read_all(utf16(u"x\n" + std::u16string(longest_path_units + 1, u'\u8868') + u"\n", true, true));
    EXPECT_TRUE(utf16_file.too_long);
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

TEST(decoding, the_first_value_is_skipped_however_long) {
    test_cp932 code_page;
    split_source source(std::string(longest_value_bytes * 2, 'a') + "\nC:\\OFFICE\n", {});
    decoding_reader reader(source, code_page);
    EXPECT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), "C:\\OFFICE");
}

TEST(unlikely_characters, mark_what_half_width_katakana_pairs_look_like_in_utf8) {
    EXPECT_TRUE(holds_only_unlikely_characters("D:\\" + fujii_932));
    EXPECT_TRUE(holds_only_unlikely_characters("\xC2\x83"));      // U+0083, a C1 control
    EXPECT_FALSE(holds_only_unlikely_characters("Caf\xC3\xA9"));  // e acute
    EXPECT_FALSE(holds_only_unlikely_characters(deeta));
    EXPECT_FALSE(holds_only_unlikely_characters("ascii only"));
    EXPECT_FALSE(holds_only_unlikely_characters(fujii_932 + deeta));  // one plausible character decides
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
    test_cp932 code_page;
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
