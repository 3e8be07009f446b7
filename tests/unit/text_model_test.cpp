// The model of typed text: every character class at both ends of its range
// and just outside them, the common kanji, code page 932's vendor rows, and
// the costs as docs/development.md states them, class by class and rule
// by rule.

#include "settings_text/text_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo {
namespace {

using cc = char_class;

// The classes outside ASCII as segments: each runs from its first point to
// the point before the next segment's. Named characters at the edges.
struct segment {
    char32_t first;
    char_class of;
};
const segment segments[] = {
    {0x0080, cc::unlikely},        // C1 controls
    {0x00A0, cc::symbol},          // NBSP ... ¶
    {0x00B7, cc::accented},        // · (Catalan's l·l)
    {0x00B8, cc::symbol},          // ¸ ... ¿
    {0x00C0, cc::accented},        // À ... Ö
    {0x00D7, cc::symbol},          // ×
    {0x00D8, cc::accented},        // Ø ... ö
    {0x00F7, cc::symbol},          // ÷
    {0x00F8, cc::accented},        // ø ... ÿ
    {0x0100, cc::latin_extended},  // Ā ... ɏ
    {0x0250, cc::other_script},    // IPA ɐ, modifier letters
    {0x0300, cc::unlikely},        // combining marks
    {0x0370, cc::greek_cyrillic},  // Greek Ͱ ... Cyrillic ... ӿ
    {0x0500, cc::other_script},    // Cyrillic Supplement, Armenian, ...
    {0x1E00, cc::latin_extended},  // Ḁ ... ỿ
    {0x1F00, cc::other_script},    // Greek Extended
    {0x2000, cc::symbol},          // punctuation, arrows, maths, boxes, enclosed
    {0x2C00, cc::other_script},    // Glagolitic ...
    {0x3000, cc::cjk_symbol},      // 　、。〃〄 々〆 〇 「」 ... 〿
    {0x3040, cc::other_script},    // unassigned
    {0x3041, cc::hiragana},        // ぁ ... ゖ
    {0x3097, cc::other_script},    // unassigned
    {0x3099, cc::cjk_symbol},      // the sound marks ゙ ゚ ゛ ゜
    {0x309D, cc::hiragana},        // ゝ ゞ
    {0x309F, cc::other_script},    // ゟ
    {0x30A1, cc::katakana},        // ァ ... ヺ
    {0x30FB, cc::cjk_symbol},      // ・
    {0x30FC, cc::katakana},        // ー ヽ ヾ
    {0x30FF, cc::other_script},    // ヿ
    {0x3100, cc::symbol},          // ... ㈱ ... ㍉ ... ㏿
    {0x3400, cc::kanji},           // extension A
    {0x4DC0, cc::other_script},    // hexagrams
    {0x4E00, cc::kanji},           // the unified ideographs (the common ones apart)
    {0xA000, cc::other_script},    // Yi ...
    {0xAC00, cc::other_script},    // Hangul
    {0xD7B0, cc::other_script},    // Hangul Jamo Extended-B, surrogates
    {0xE000, cc::unlikely},        // private use
    {0xF900, cc::kanji},           // compatibility ideographs
    {0xFB00, cc::other_script},
    {0xFE30, cc::cjk_symbol},      // vertical forms ︰ ... ﹏
    {0xFE50, cc::other_script},
    {0xFF01, cc::cjk_symbol},      // ！ ... ～
    {0xFF5F, cc::other_script},    // ｟ ｠
    {0xFF61, cc::cjk_symbol},      // ｡ ｢ ｣ ､ ･
    {0xFF66, cc::half_kana},       // ｦ
    {0xFF67, cc::half_kana_small}, // ｧ ... ｮ
    {0xFF6F, cc::half_kana_mark},  // ｯ ｰ
    {0xFF71, cc::half_kana},       // ｱ ... ﾝ
    {0xFF9E, cc::half_kana_mark},  // ﾞ ﾟ
    {0xFFA0, cc::other_script},    // half-width Hangul
    {0xFFE0, cc::cjk_symbol},      // ￠ ... ￮
    {0xFFEF, cc::other_script},
    {0xFFF0, cc::unlikely},        // specials, U+FFFD
    {0x10000, cc::other_script},
    {0x1F000, cc::symbol},         // pictographs, emoji
    {0x1FB00, cc::other_script},
    {0x20000, cc::kanji},          // extensions B and beyond
    {0x40000, cc::other_script},
};

// The class, the common kanji told apart from the others.
char_class expected_class(char_class of, char32_t point) {
    return of == cc::kanji && is_common_kanji(point) ? cc::common_kanji : of;
}

// Every point, so each segment's first and last point and the ones just
// outside it: a bound moved by one changes the class of one of them.
TEST(text_model_classes, each_segment_holds_its_class_from_its_first_point_to_its_last) {
    const std::size_t n = std::size(segments);
    for (std::size_t s = 0; s < n; ++s) {
        const char32_t first = segments[s].first, last = s + 1 < n ? segments[s + 1].first - 1 : 0x10FFFF;
        for (char32_t point = first; point <= last; ++point)
            ASSERT_EQ(class_of(point), expected_class(segments[s].of, point))
                << "U+" << std::hex << static_cast<unsigned long>(point);
    }
}

TEST(text_model_classes, every_ascii_character) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", digits = "0123456789",
                      separators = "\\/:", name_marks = " ._-()", not_in_names = "<>|?*\"\x7F";
    for (char32_t c = 0; c < 0x80; ++c) {
        char ch = static_cast<char>(c);
        auto in = [ch](const std::string& set) { return set.find(ch) != std::string::npos; };
        char_class expected = in(letters)      ? cc::letter
                              : in(digits)     ? cc::digit
                              : in(separators) ? cc::separator
                              : in(name_marks) ? cc::name_mark
                              : c < 0x20 || in(not_in_names) ? cc::not_in_names
                                                             : cc::ascii_symbol;
        EXPECT_EQ(class_of(c), expected) << "0x" << std::hex << static_cast<unsigned long>(c);
    }
}

TEST(text_model_classes, common_kanji_are_the_joyo_and_jinmeiyo_lists) {
    // scripts/make_kanji_table counts 3003 in Unihan's two fields.
    std::size_t count = 0;
    for (char32_t point = 0; point <= 0x10FFFF; ++point) count += is_common_kanji(point);
    EXPECT_EQ(count, 3003u);
    EXPECT_TRUE(is_common_kanji(0x4E00));   // 一, the first of the table
    EXPECT_TRUE(is_common_kanji(0x7FD4));   // 翔, Jinmeiyō
    EXPECT_TRUE(is_common_kanji(0x9F8D));   // 龍, the last of the table's bits
    EXPECT_TRUE(is_common_kanji(0xF91D));   // 欄, a compatibility ideograph on the Jinmeiyō list
    EXPECT_FALSE(is_common_kanji(0x4E02));  // 丂
    EXPECT_FALSE(is_common_kanji(0x9F98));  // 龘
    EXPECT_FALSE(is_common_kanji(0xF91E));
    EXPECT_FALSE(is_common_kanji(0xA000));
    EXPECT_EQ(class_of(0x7FD4), cc::common_kanji);
    EXPECT_EQ(class_of(0x4E02), cc::kanji);
}

TEST(text_model_classes, code_page_932s_vendor_rows_and_user_area_are_unlikely) {
    const char32_t kanji = 0x4E9C;  // 亜, whatever the bytes were
    struct {
        unsigned first, last;
    } unlikely_rows[] = {{0x8740, 0x879C}, {0xED40, 0xEEFC}, {0xF040, 0xF9FC}, {0xFA40, 0xFC4B}};
    for (const auto& row : unlikely_rows) {
        EXPECT_EQ(class_of_932(row.first, kanji), cc::unlikely) << std::hex << row.first;
        EXPECT_EQ(class_of_932(row.last, kanji), cc::unlikely) << std::hex << row.last;
        EXPECT_EQ(class_of_932(row.first - 1, kanji), cc::common_kanji) << std::hex << row.first - 1;
        EXPECT_EQ(class_of_932(row.last + 1, kanji), cc::common_kanji) << std::hex << row.last + 1;
    }
    EXPECT_EQ(class_of_932(0x889F, kanji), cc::common_kanji);
    EXPECT_EQ(class_of_932(0x8140, 0x3000), cc::cjk_symbol);
}

long cost(std::vector<char_class> classes, std::size_t unwritable = 0) {
    return reading_cost({std::move(classes), unwritable});
}

TEST(text_model_classes, letters_of_one_script) {
    const struct {
        char32_t a, b;
        bool same;
    } pairs[] = {
        {0x043B, 0x0432, true},    // л в
        {0x043B, 0x0456, true},    // л і, Ukrainian's
        {0x03A3, 0x03AC, true},    // Σ ά
        {0x03B1, 0x043B, false},   // Greek and Cyrillic: two blocks
        {0x534E, 0x4E3A, true},    // 华 为
        {0x4E00, 0x20BB7, true},   // 一 𠮷: the ideographs of every block, common or not
        {0x3400, 0xF91D, true},    // extension A, a compatibility ideograph
        {0x4DC0, 0x4E00, false},   // a hexagram is no ideograph
        {0xAC00, 0xD7A3, true},    // 가 힣: the Hangul syllables, 44 blocks
        {0xABFF, 0xAC00, false},
        {0xD7A3, 0xD7A4, false},
        {0x0600, 0x06FF, true},    // Arabic, two blocks
        {0x05FF, 0x0600, false},
        {0x06FF, 0x0700, false},   // Syriac
        {0x0E01, 0x0E7F, true},    // ก and the last of Thai's block of 128
        {0x0E7F, 0x0E80, false},   // Lao
        {0x05BC, 0x053D, false},   // a Hebrew point and an Armenian letter
        {0x0376, 0x0627, false},   // Greek Ͷ and Arabic ا
        {0x0C15, 0x0627, false},   // Telugu క and Arabic ا
        {0x2191, 0x2192, false},   // arrows are no letters
        {'a', 'b', false},         // nor Latin letters here
        {0x3042, 0x3044, false},   // nor kana
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(same_script(p.a, p.b), p.same) << std::hex << static_cast<unsigned long>(p.a) << " "
                                                  << static_cast<unsigned long>(p.b);
        EXPECT_EQ(same_script(p.b, p.a), p.same) << std::hex << static_cast<unsigned long>(p.b);
    }
}

TEST(text_model_classes, todays_greek_and_cyrillic_alphabets) {
    const struct {
        char32_t point;
        bool modern;
    } points[] = {
        {0x0385, false}, {0x0386, true}, {0x03AE, true}, {0x03CE, true}, {0x03CF, false},  // ΅ Ά ή ώ Ϗ
        {0x03FF, false}, {0x0400, true}, {0x0456, true}, {0x045F, true}, {0x0460, false},  // Ͽ Ѐ і џ Ѡ
    };
    for (const auto& p : points)
        EXPECT_EQ(in_modern_alphabet(p.point), p.modern) << std::hex << static_cast<unsigned long>(p.point);
}

TEST(text_model_classes, c1_controls) {
    EXPECT_FALSE(is_c1_control(0x7F));
    EXPECT_TRUE(is_c1_control(0x80));
    EXPECT_TRUE(is_c1_control(0x9F));
    EXPECT_FALSE(is_c1_control(0xA0));
    EXPECT_FALSE(is_c1_control(0x1F));
}

TEST(text_model_costs, each_class_alone_costs_what_the_documentation_says) {
    // docs/development.md, "The settings decoder", 4.
    const struct {
        char_class of;
        long cost;
    } alone[] = {
        {cc::letter, 13},     {cc::digit, 11},          {cc::separator, 4},    {cc::name_mark, 12},
        {cc::ascii_symbol, 30}, {cc::not_in_names, 60}, {cc::hiragana, 17},    {cc::katakana, 17},
        {cc::common_kanji, 26}, {cc::kanji, 37},        {cc::rare_kanji, 62},  {cc::cjk_symbol, 24},
        {cc::symbol, 40},     {cc::rare_symbol, 62},    {cc::other_script, 56}, {cc::unlikely, 60},
        {cc::script_word, 28},
    };
    for (const auto& c : alone) EXPECT_EQ(cost({c.of}), c.cost) << static_cast<int>(c.of);
    // Between Latin letters, or next to Greek or Cyrillic, with no surcharge.
    EXPECT_EQ(cost({cc::letter, cc::accented, cc::letter}), 13 + 18 + 13);
    EXPECT_EQ(cost({cc::letter, cc::latin_extended, cc::letter}), 13 + 26 + 13);
    EXPECT_EQ(cost({cc::greek_cyrillic, cc::greek_cyrillic}), 2 * 24);
    // Half-width katakana inside a run: 20 each, the run's start +2.
    EXPECT_EQ(cost({cc::half_kana, cc::half_kana}), 2 + 2 * 20);
    EXPECT_EQ(cost({cc::half_kana, cc::half_kana_mark}), 2 + 2 * 20);
    EXPECT_EQ(cost({cc::half_kana, cc::half_kana_small}), 2 + 2 * 20 + 6);
    EXPECT_EQ(cost({}), 0);
}

TEST(text_model_costs, each_neighbour_rule_adds_what_the_documentation_says) {
    const auto L = cc::letter, D = cc::digit, S = cc::separator, A = cc::accented, X = cc::latin_extended,
               G = cc::greek_cyrillic, H = cc::hiragana, K = cc::kanji, C = cc::common_kanji, k = cc::half_kana,
               s = cc::half_kana_small, m = cc::half_kana_mark, Y = cc::ascii_symbol;
    // An accented letter next to no Latin letter or digit: +30, on either side.
    EXPECT_EQ(cost({S, A, S}) - cost({S, S}), 18 + 30);
    EXPECT_EQ(cost({L, A, S}) - cost({L, S}), 18);
    EXPECT_EQ(cost({S, A, L}) - cost({S, L}), 18);
    EXPECT_EQ(cost({D, A}) - cost({D}), 18);
    EXPECT_EQ(cost({A, D}) - cost({D}), 18);
    EXPECT_EQ(cost({A, A}), 2 * 18);
    EXPECT_EQ(cost({S, X, S}) - cost({S, S}), 26 + 30);
    EXPECT_EQ(cost({A}), 18 + 30);
    // Greek or Cyrillic next to neither: +16.
    EXPECT_EQ(cost({L, G, L}) - cost({L, L}), 24 + 16);
    EXPECT_EQ(cost({G}), 24 + 16);
    EXPECT_EQ(cost({G, G, L}) - cost({L}), 2 * 24);
    EXPECT_EQ(cost({L, G, G}) - cost({L}), 2 * 24);
    // A half-width run: +2 at its start, +8 after a Latin letter or digit,
    // +16 when it starts with a small letter or a mark, +12 when it is one
    // character between Latin letters or digits.
    EXPECT_EQ(cost({S, k, S}) - cost({S, S}), 20 + 2);
    EXPECT_EQ(cost({L, k, S}) - cost({L, S}), 20 + 2 + 8);
    EXPECT_EQ(cost({D, k, k}) - cost({D}), 2 * 20 + 2 + 8);
    EXPECT_EQ(cost({S, s, S}) - cost({S, S}), 20 + 2 + 16);
    EXPECT_EQ(cost({S, m, S}) - cost({S, S}), 20 + 2 + 16);
    EXPECT_EQ(cost({L, k, L}) - cost({L, L}), 20 + 2 + 8 + 12);
    EXPECT_EQ(cost({D, k, D}) - cost({D, D}), 20 + 2 + 8 + 12);
    EXPECT_EQ(cost({L, k, k, L}) - cost({L, L}), 2 * 20 + 2 + 8);
    EXPECT_EQ(cost({S, k, L}) - cost({S, L}), 20 + 2);
    // A small letter after a letter of the run: +6; after a mark, nothing.
    EXPECT_EQ(cost({k, s}) - cost({k}), 20 + 6);
    EXPECT_EQ(cost({m, s}) - cost({m}), 20);
    EXPECT_EQ(cost({s, s}) - cost({s}), 20);
    // Next to full-width kana or kanji: +10, on either side.
    EXPECT_EQ(cost({H, k}) - cost({H}), 20 + 2 + 10);
    EXPECT_EQ(cost({k, C}) - cost({C}), 20 + 2 + 10);
    EXPECT_EQ(cost({k, k, K}) - cost({K}), 2 * 20 + 2 + 10);
    // An ASCII letter or symbol right after a kana or kanji, or right after
    // a symbol or a letter of another script: +14.
    const auto Z = cc::symbol, R = cc::rare_symbol, O = cc::other_script, W = cc::script_word;
    EXPECT_EQ(cost({C, L}) - cost({C}), 13 + 14);
    EXPECT_EQ(cost({H, Y}) - cost({H}), 30 + 14);
    EXPECT_EQ(cost({cc::katakana, L}) - cost({cc::katakana}), 13 + 14);
    EXPECT_EQ(cost({K, L}) - cost({K}), 13 + 14);
    EXPECT_EQ(cost({cc::rare_kanji, Y}) - cost({cc::rare_kanji}), 30 + 14);
    EXPECT_EQ(cost({Z, L}) - cost({Z}), 13 + 14);
    EXPECT_EQ(cost({R, Y}) - cost({R}), 30 + 14);
    EXPECT_EQ(cost({O, L}) - cost({O}), 13 + 14);
    EXPECT_EQ(cost({W, L}) - cost({W}), 13 + 14);
    EXPECT_EQ(cost({L, C}) - cost({C}), 13);
    EXPECT_EQ(cost({C, D}) - cost({C}), 11);
    EXPECT_EQ(cost({Z, D}) - cost({Z}), 11);
    EXPECT_EQ(cost({G, L}) - cost({G}), 13);
    EXPECT_EQ(cost({cc::cjk_symbol, L}) - cost({cc::cjk_symbol}), 13);
    EXPECT_EQ(cost({cc::unlikely, L}) - cost({cc::unlikely}), 13);
    EXPECT_EQ(cost({k, L}) - cost({k}), 13);
    // A letter of another script, or a symbol the code page cannot write,
    // right after a kana or kanji: +14.
    EXPECT_EQ(cost({H, R}) - cost({H}), 62 + 14);
    EXPECT_EQ(cost({C, O}) - cost({C}), 56 + 14);
    EXPECT_EQ(cost({K, W}) - cost({K}), 28 + 14);
    EXPECT_EQ(cost({W, W}), 2 * 28);
    EXPECT_EQ(cost({C, Z}) - cost({C}), 40);
    EXPECT_EQ(cost({L, R}) - cost({L}), 62);
    EXPECT_EQ(cost({Z, O}) - cost({Z}), 56);
    // A character the code page cannot write: -2 each.
    EXPECT_EQ(cost({S, cc::rare_kanji}, 1), 4 + 62 - 2);
    EXPECT_EQ(cost({cc::rare_kanji, cc::rare_kanji}, 2), 2 * 62 - 4);
    // A double-byte character that swallowed the byte of a `\`: +200 each.
    EXPECT_EQ(reading_cost({{S, C}, 0, 1}), 4 + 26 + 200);
    EXPECT_EQ(reading_cost({{C, C}, 0, 2}), 2 * 26 + 400);
    EXPECT_EQ(reading_cost({{C, C}, 1, 1}), 2 * 26 - 2 + 200);
    // One the code page cannot write in a word of its script: -8 more each;
    // C1 controls cost nothing here (the decision counts them first).
    EXPECT_EQ(reading_cost({{G, G}, 1, 0, 1}), 2 * 24 - 2 - 8);
    EXPECT_EQ(reading_cost({{K, K}, 2, 0, 2}), 2 * 37 - 4 - 16);
    EXPECT_EQ(reading_cost({{cc::unlikely}, 0, 0, 0, 1}), 60);
}

}  // namespace
}  // namespace mivo
