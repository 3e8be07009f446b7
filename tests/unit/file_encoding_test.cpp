// How an 8-bit file without a mark is decided: each reading's classes as
// code page 932's bytes lay them out (lead bytes at their bounds), the
// characters the code page cannot write, and a tie.

#include "settings_text/file_encoding.h"

#include "settings_text/text_model.h"
#include "settings_text/utf8.h"
#include "test_code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo {
namespace {

using cc = char_class;

long code_page_cost(const std::string& bytes) {
    testing::test_code_page code_page;
    return costs_of({bytes}, code_page).code_page;
}

long cost(std::vector<char_class> classes, std::size_t unwritable = 0) {
    return reading_cost({std::move(classes), unwritable});
}

// After each character, 87 40 (①, NEC row 13) is unlikely only when the
// character before was read as one byte where it is one byte and as two
// where it is two: the bytes stay in step with the characters.
TEST(file_encoding_932, lead_bytes_at_their_bounds_keep_the_bytes_in_step) {
    const std::string nec = "\x87\x40";
    EXPECT_EQ(code_page_cost("\x7F" + nec), cost({cc::not_in_names, cc::unlikely}));
    EXPECT_EQ(code_page_cost("\x80" + nec), cost({cc::unlikely, cc::unlikely}));       // U+0080, one byte
    EXPECT_EQ(code_page_cost("\x81\x40" + nec), cost({cc::cjk_symbol, cc::unlikely}));  // 　
    EXPECT_EQ(code_page_cost("\x9F\x40" + nec), cost({cc::kanji, cc::unlikely}));       // 鱸
    EXPECT_EQ(code_page_cost("\xA1" + nec), cost({cc::cjk_symbol, cc::unlikely}));      // ｡
    EXPECT_EQ(code_page_cost("\xDF" + nec), cost({cc::half_kana_mark, cc::unlikely}));  // ﾟ
    EXPECT_EQ(code_page_cost("\xE0\x40" + nec), cost({cc::kanji, cc::unlikely}));       // 漾
    EXPECT_EQ(code_page_cost("\xB1" "\xB2" + nec), cost({cc::half_kana, cc::half_kana, cc::unlikely}));
    EXPECT_EQ(code_page_cost(nec + "\xB1"), cost({cc::unlikely, cc::half_kana}));
    EXPECT_EQ(code_page_cost("\xA0" + nec), cost({cc::unlikely, cc::unlikely}));  // no character, or private use
    EXPECT_EQ(code_page_cost("\xFC\x4B"), cost({cc::unlikely}));  // the IBM extensions' last, by its trail byte
    // A lead byte with no trail: one character, what the system makes of it
    // (U+FFFD in the C library, ・ on Windows), and no byte past the value.
    {
        testing::test_code_page code_page;
        const std::string lone = code_page.to_utf8("\x81");
        std::size_t length = 0;
        const char32_t point = code_point_at(lone, 0, length);
        EXPECT_EQ(length, lone.size());
        EXPECT_EQ(code_page_cost("\x81"), cost({class_of(point)}));
    }
    // Not UTF-8: nothing for that reading.
    testing::test_code_page code_page;
    EXPECT_EQ(costs_of({"\x80" + nec, "D:\\"}, code_page).utf8, cost({cc::letter, cc::separator, cc::separator}));
}

TEST(file_encoding_932, each_character_the_code_page_cannot_write_counts) {
    testing::test_code_page code_page;
    const auto S = cc::separator, L = cc::letter;
    // 𠮷 (F0 A0 AE B7): a kanji of neither list the code page lacks, a
    // name's when alone, a word's next to another ideograph.
    EXPECT_EQ(costs_of({"D:\\\xF0\xA0\xAE\xB7"}, code_page).utf8, cost({L, S, S, cc::kanji}, 1));
    EXPECT_EQ(costs_of({"D:\\\xF0\xA0\xAE\xB7\xF0\xA0\xAE\xB7"}, code_page).utf8,
              reading_cost({{L, S, S, cc::kanji, cc::kanji}, 2, 0, 2}));
    // A common kanji the code page lacks (頰, U+9830) stays common; 表 is written.
    EXPECT_EQ(costs_of({"\xE9\xA0\xB0" "\xE8\xA1\xA8"}, code_page).utf8,
              reading_cost({{cc::common_kanji, cc::common_kanji}, 1, 0, 1}));
    EXPECT_EQ(costs_of({"\xE8\xA1\xA8"}, code_page).utf8, cost({cc::common_kanji}));
    // Summed over the values.
    EXPECT_EQ(costs_of({"D:\\", "\xE8\xA1\xA8"}, code_page).utf8, cost({L, S, S}) + cost({cc::common_kanji}));
}

TEST(file_encoding_932, a_tie_is_the_code_pages) {
    testing::test_code_page code_page;
    // a\u0304_ in UTF-8, 61 CC 84 5F, is also aﾌЮ in the code page, and
    // costs the same (a combining mark against a lone half-width letter
    // between a Latin letter and a Cyrillic one).
    const std::vector<std::string> values = {"a\xCC\x84_"};
    reading_costs costs = costs_of(values, code_page);
    EXPECT_EQ(costs.utf8, costs.code_page);
    EXPECT_EQ(encoding_of(values, code_page), text_encoding::code_page);
    EXPECT_EQ(decode_8bit_value(values[0], text_encoding::code_page, code_page).text, "a\xEF\xBE\x8C\xD0\xAE");
}

TEST(file_encoding_932, symbols_and_other_scripts_the_code_page_cannot_write_are_rare) {
    testing::test_code_page code_page;
    const auto S = cc::separator, L = cc::letter;
    // ↟ (E2 86 9F), the Yi ꍇ (EA 8D 87) and the Greek ϲ (CF B2): no code
    // page 932 character.
    EXPECT_EQ(costs_of({"\xE2\x86\x9F"}, code_page).utf8, cost({cc::rare_symbol}, 1));
    EXPECT_EQ(costs_of({"\xEA\x8D\x87"}, code_page).utf8, cost({cc::rare_symbol}, 1));
    EXPECT_EQ(costs_of({"\xCF\xB2"}, code_page).utf8, cost({cc::rare_symbol}, 1));
    // ○ (E2 97 8B) and ± (C2 B1) are written: symbols; Cyrillic з (D0 B7),
    // written, stays Cyrillic; é (C3 A9) stays accented, written or not.
    EXPECT_EQ(costs_of({"\xE2\x97\x8B"}, code_page).utf8, cost({cc::symbol}));
    EXPECT_EQ(costs_of({"\xC2\xB1"}, code_page).utf8, cost({cc::symbol}));
    EXPECT_EQ(costs_of({"\xD0\xB7"}, code_page).utf8, cost({cc::greek_cyrillic}));
    // U+0080 is looked up like any other: Windows writes it, the C library not.
    EXPECT_EQ(costs_of({"\xC2\x80"}, code_page).utf8, cost({cc::unlikely}, code_page.written("\xC2\x80") ? 0 : 1));
    EXPECT_EQ(costs_of({"\xC3\xA9"}, code_page).utf8, cost({cc::accented}, 1));
    EXPECT_EQ(costs_of({"D:\\\xE2\x86\x9F"}, code_page).utf8, cost({L, S, S, cc::rare_symbol}, 1));
    // Two such symbols side by side are no word: ↟↟.
    EXPECT_EQ(costs_of({"\xE2\x86\x9F\xE2\x86\x9F"}, code_page).utf8, cost({cc::rare_symbol, cc::rare_symbol}, 2));
}

// A character the code page cannot write at all counts for the UTF-8
// reading when it is a letter in a word of its script, or a name of one
// ideograph, or a letter of today's Greek or Cyrillic alphabet.
TEST(file_encoding_932, letters_the_code_page_cannot_write_in_words_of_their_script) {
    testing::test_code_page code_page;
    const auto G = cc::greek_cyrillic, K = cc::kanji, W = cc::script_word, L = cc::letter, S = cc::separator;
    const struct {
        const char* utf8;
        classed_text expected;
    } cases[] = {
        {"\xD0\xBB\xD1\x96\xD0\xB2", {{G, G, G}, 1, 0, 1}},                   // лів, і unwritten
        {"\xCE\xA3\xCE\xAC\xCE\xB2", {{G, G, G}, 1, 0, 1}},                   // Σάβ
        {"\xE5\x8D\x8E\xE4\xB8\xBA", {{K, K}, 2, 0, 2}},                      // 华为
        {"\xED\x85\x8C\xEC\xBC\x90\xED\x8A\xB8", {{W, W, W}, 3, 0, 3}},        // 테켐트
        {"\xD8\xBA\xD8\xB7\xD8\xB3", {{W, W, W}, 3, 0, 3}},                   // غطس
        {"\xE0\xB8\x81\xE0\xB8\x81", {{W, W}, 2, 0, 2}},                      // กก
        {"\xE5\x8D\x8E\\", {{K, S}, 1}},                                    // 华 alone, a name
        {"\xE5\x8D\x8Eq", {{cc::rare_kanji, L}, 1}},                         // 华 before a Latin letter
        {"\xED\x85\x8C", {{cc::rare_symbol}, 1}},                            // 테 alone
        {"\xCE\xAE", {{G}, 1}},                                                // ή alone, today's Greek
        {"\xD1\xB1", {{cc::rare_symbol}, 1}},                                 // ѱ alone, old Cyrillic
        {"\xCE\xB1\xD1\xB1", {{G, cc::rare_symbol}, 1}},                     // αѱ: Cyrillic after Greek
        {"\xD7\x90\xD8\xA7", {{cc::rare_symbol, cc::rare_symbol}, 2}},      // אا: Hebrew and Arabic
    };
    for (const auto& c : cases) EXPECT_EQ(costs_of({c.utf8}, code_page).utf8, reading_cost(c.expected)) << c.utf8;
}

// Code page 932 as Windows converts the byte 80, alone: U+0080 (the C
// library has no character for it).
class code_page_with_80 : public ansi_code_page {
public:
    unsigned number() const override { return 932; }
    bool is_text(std::string_view bytes) const override {
        bool text = true;
        each_part(bytes, [&](std::string_view part) { text = text && (part == "\x80" || base.is_text(part)); });
        return text;
    }
    std::string to_utf8(std::string_view bytes) const override {
        std::string out;
        each_part(bytes, [&](std::string_view part) { out += part == "\x80" ? "\xC2\x80" : base.to_utf8(part); });
        return out;
    }
    std::optional<std::string> written(std::string_view utf8) const override { return base.written(utf8); }

private:
    // The parts of `bytes` between lone bytes 80, and those bytes.
    template <class F> static void each_part(std::string_view bytes, F f) {
        std::size_t start = 0, i = 0;
        while (i < bytes.size()) {
            const unsigned char b = byte_at(bytes, i);
            if (b == 0x80) {
                if (i > start) f(bytes.substr(start, i - start));
                f(bytes.substr(i, 1));
                start = ++i;
            } else {
                i += (b >= 0x81 && b <= 0x9F) || b >= 0xE0 ? 2 : 1;
            }
        }
        if (start < bytes.size()) f(bytes.substr(start));
    }
    testing::test_code_page base;
};

TEST(file_encoding_932, a_reading_with_c1_controls_the_other_has_not_loses) {
    code_page_with_80 code_page;
    const std::string riko_932 = "\xE4\xBB\x8E\x71";  // 莉子 saved as "ANSI", 从q in UTF-8
    const std::string grosz = "Gr\xC3\xB6\xC3\x9F\\x";  // Größ\x in UTF-8, the `\` swallowed by 歃
    const struct {
        const char* what;
        std::vector<std::string> values;
        std::size_t utf8_controls, code_page_controls;
        bool utf8_costs_less;
        text_encoding read_as;
    } cases[] = {
        {"тір in UTF-8, also ﾑび毛 and U+0080", {"D:\\\xD1\x82\xD1\x96\xD1\x80\\"}, 0, 1, true, text_encoding::utf8},
        {"Ѐ (ﾐ and U+0080), and six times 莉子: UTF-8, however much more it costs",
         {"\xD0\x80", riko_932, riko_932, riko_932, riko_932, riko_932, riko_932}, 0, 1, false, text_encoding::utf8},
        {"U+009F and @ (ﾂ鱸), and Größ\\x: the code page, however much more it costs",
         {"\xC2\x9F\x40", grosz}, 1, 0, true, text_encoding::code_page},
        {"U+0080 (ﾂ and U+0080), and Größ\\x: as many either way, the costs decide",
         {"\xC2\x80", grosz}, 1, 1, true, text_encoding::utf8},
        {"U+0080 (ﾂ and U+0080), and three times 莉子: the costs decide",
         {"\xC2\x80", riko_932, riko_932, riko_932}, 1, 1, false, text_encoding::code_page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& value : c.values) ASSERT_TRUE(code_page.is_text(value));
        const reading_costs costs = costs_of(c.values, code_page);
        EXPECT_EQ(costs.utf8_controls, c.utf8_controls);
        EXPECT_EQ(costs.code_page_controls, c.code_page_controls);
        EXPECT_EQ(costs.utf8 < costs.code_page, c.utf8_costs_less);
        EXPECT_EQ(encoding_of(c.values, code_page), c.read_as);
    }
}

// Where the same bytes are UTF-8, the byte of a `\` after a double-byte
// character's lead is a `\` there: a character of the code page that takes
// it as its second byte counts as a separator swallowed.
TEST(file_encoding_932, a_double_byte_character_ending_in_the_byte_of_a_backslash_swallowed_one) {
    testing::test_code_page code_page;
    const auto C = cc::common_kanji;
    // 予 (97 5C), 表 (95 5C), ソ (83 5C), against 療 (97 C3).
    EXPECT_EQ(code_page_cost("\x97\x5C"), reading_cost({{C}, 0, 1}));
    EXPECT_EQ(code_page_cost("\x95\x5C" "\x95\x5C"), reading_cost({{C, C}, 0, 2}));
    EXPECT_EQ(code_page_cost("\x83\x5C"), reading_cost({{cc::katakana}, 0, 1}));
    EXPECT_EQ(code_page_cost("\x97\xC3"), cost({C}));
    // A `\` of its own, after a single-byte character or a double-byte one.
    EXPECT_EQ(code_page_cost("\xB1\x5C"), cost({cc::half_kana, cc::separator}));
    EXPECT_EQ(code_page_cost("\x97\xC3\x5C"), cost({C, cc::separator}));
    EXPECT_EQ(code_page_cost("\x5C\x5C"), cost({cc::separator, cc::separator}));
}

TEST(file_encoding_932, ascii_is_itself_either_way) {
    testing::test_code_page code_page;
    for (auto encoding : {text_encoding::utf8, text_encoding::code_page}) {
        decoded_value value = decode_8bit_value("D:\\WORK\x7F", encoding, code_page);
        EXPECT_EQ(value.text, "D:\\WORK\x7F");
        EXPECT_FALSE(value.from_code_page);
    }
    decoded_value kana = decode_8bit_value("\x80", text_encoding::utf8, code_page);
    EXPECT_TRUE(kana.from_code_page);
}

}  // namespace
}  // namespace mivo
