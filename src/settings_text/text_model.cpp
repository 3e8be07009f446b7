#include "settings_text/text_model.h"

#include <algorithm>
#include <cstdint>

namespace mivo {
namespace {

#include "settings_text/common_kanji_table.inc"

constexpr char32_t first_table_kanji = 0x4E00;

// The classes outside ASCII as segments, in order: each runs from its first
// point to the point before the next one's, and no two neighbours share a
// class, so that every bound is stated once.
struct segment {
    char32_t first;
    char_class of;
};

constexpr segment segments[] = {
    {0x0080, char_class::unlikely},        // C1 controls
    {0x00A0, char_class::symbol},          // NBSP, ¡ ¢ £ ... ¶
    {0x00B7, char_class::accented},        // ·, a letter's part in Catalan's l·l
    {0x00B8, char_class::symbol},          // ¸ ... ¿
    {0x00C0, char_class::accented},        // À ... Ö
    {0x00D7, char_class::symbol},          // ×
    {0x00D8, char_class::accented},        // Ø ... ö
    {0x00F7, char_class::symbol},          // ÷
    {0x00F8, char_class::accented},        // ø ... ÿ
    {0x0100, char_class::latin_extended},  // Latin Extended-A and -B
    {0x0250, char_class::other_script},    // IPA, modifier letters
    {0x0300, char_class::unlikely},        // combining marks
    {0x0370, char_class::greek_cyrillic},  // Greek and Cyrillic
    {0x0500, char_class::other_script},    // Cyrillic Supplement, Armenian, Hebrew, Arabic, ...
    {0x1E00, char_class::latin_extended},  // Latin Extended Additional
    {0x1F00, char_class::other_script},    // Greek Extended
    {0x2000, char_class::symbol},          // punctuation, arrows, maths, boxes, enclosed
    {0x2C00, char_class::other_script},    // Glagolitic, ...
    {0x3000, char_class::cjk_symbol},      // 　、。 々〆 「」 ... 〿
    {0x3040, char_class::other_script},    // unassigned
    {0x3041, char_class::hiragana},        // ぁ ... ゖ
    {0x3097, char_class::other_script},    // unassigned
    {0x3099, char_class::cjk_symbol},      // voiced sound marks
    {0x309D, char_class::hiragana},        // ゝ ゞ
    {0x309F, char_class::other_script},    // ゟ ゠
    {0x30A1, char_class::katakana},        // ァ ... ヺ
    {0x30FB, char_class::cjk_symbol},      // ・
    {0x30FC, char_class::katakana},        // ー ヽ ヾ
    {0x30FF, char_class::other_script},    // ヿ, Bopomofo
    {0x3100, char_class::symbol},          // enclosed and compatibility signs: ㈱ ㍉
    {0x3400, char_class::kanji},           // extension A
    {0x4DC0, char_class::other_script},    // hexagrams
    {0x4E00, char_class::kanji},           // common_kanji when in the table
    {0xA000, char_class::other_script},    // Yi, ..., Hangul
    {0xE000, char_class::unlikely},        // private use: the user-defined area
    {0xF900, char_class::kanji},           // compatibility ideographs
    {0xFB00, char_class::other_script},
    {0xFE30, char_class::cjk_symbol},      // vertical forms
    {0xFE50, char_class::other_script},
    {0xFF01, char_class::cjk_symbol},      // full-width forms
    {0xFF5F, char_class::other_script},    // ｟ ｠
    {0xFF61, char_class::cjk_symbol},      // ｡ ｢ ｣ ､ ･
    {0xFF66, char_class::half_kana},       // ｦ
    {0xFF67, char_class::half_kana_small}, // ｧ ... ｮ
    {0xFF6F, char_class::half_kana_mark},  // ｯ ｰ
    {0xFF71, char_class::half_kana},       // ｱ ... ﾝ
    {0xFF9E, char_class::half_kana_mark},  // ﾞ ﾟ
    {0xFFA0, char_class::other_script},    // half-width Hangul
    {0xFFE0, char_class::cjk_symbol},      // ￠ ... ￮
    {0xFFEF, char_class::other_script},
    {0xFFF0, char_class::unlikely},        // specials, U+FFFD
    {0x10000, char_class::other_script},
    {0x1F000, char_class::symbol},         // emoji and other pictographs
    {0x1FB00, char_class::other_script},
    {0x20000, char_class::kanji},          // extensions B and beyond
    {0x40000, char_class::other_script},
};

char_class ascii_class(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return char_class::letter;
    if (c >= '0' && c <= '9') return char_class::digit;
    if (c == '\\' || c == '/' || c == ':') return char_class::separator;
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '|' || c == '?' || c == '*' || c == '"')
        return char_class::not_in_names;
    if (c == ' ' || c == '.' || c == '_' || c == '-' || c == '(' || c == ')') return char_class::name_mark;
    return char_class::ascii_symbol;
}

// What each class costs before its neighbours are looked at, in half bits.
long base_cost(char_class c) {
    switch (c) {
        case char_class::letter: return 13;
        case char_class::digit: return 11;
        case char_class::separator: return 4;
        case char_class::name_mark: return 12;
        case char_class::ascii_symbol: return 30;
        case char_class::not_in_names: return 60;
        case char_class::accented: return 18;
        case char_class::latin_extended: return 26;
        case char_class::greek_cyrillic: return 24;
        case char_class::hiragana: return 17;
        case char_class::katakana: return 17;
        case char_class::half_kana: return 20;
        case char_class::half_kana_small: return 20;
        case char_class::half_kana_mark: return 20;
        case char_class::common_kanji: return 26;
        case char_class::kanji: return 37;
        case char_class::rare_kanji: return 62;
        case char_class::rare_symbol: return 62;
        case char_class::cjk_symbol: return 24;
        case char_class::symbol: return 40;
        case char_class::other_script: return 56;
        case char_class::script_word: return 28;
        case char_class::unlikely: return 60;
    }
    return 60;
}

bool is_latin(char_class c) {
    return c == char_class::letter || c == char_class::digit || c == char_class::accented ||
           c == char_class::latin_extended;
}

bool is_half_kana(char_class c) {
    return c == char_class::half_kana || c == char_class::half_kana_small || c == char_class::half_kana_mark;
}

// Full-width kana and kanji.
bool is_japanese(char_class c) {
    return c == char_class::hiragana || c == char_class::katakana || c == char_class::common_kanji ||
           c == char_class::kanji || c == char_class::rare_kanji;
}

// Symbols and letters of other scripts.
bool is_foreign(char_class c) {
    return c == char_class::symbol || c == char_class::rare_symbol || c == char_class::other_script ||
           c == char_class::script_word;
}

// The class of the character `i` of `classes`, or `none` outside it.
constexpr char_class none = char_class::separator;

char_class at(const std::vector<char_class>& classes, std::size_t i, bool exists) {
    return exists ? classes[i] : none;
}

}  // namespace

bool is_common_kanji(char32_t point) {
    if (point >= first_table_kanji && point < first_table_kanji + 32 * std::size(common_kanji_bits)) {
        char32_t k = point - first_table_kanji;
        return common_kanji_bits[k / 32] >> (k % 32) & 1;
    }
    return std::binary_search(std::begin(common_kanji_others), std::end(common_kanji_others), point);
}

char_class class_of(char32_t point) {
    // ASCII before the first segment; else the last segment that starts at
    // or before the point.
    if (point < segments[0].first) return ascii_class(point);
    const segment* after = std::upper_bound(std::begin(segments), std::end(segments), point,
                                            [](char32_t p, const segment& s) { return p < s.first; });
    const char_class of = after[-1].of;
    if (of == char_class::kanji && is_common_kanji(point)) return char_class::common_kanji;
    return of;
}

bool is_c1_control(char32_t point) { return point >= 0x80 && point < 0xA0; }

namespace {

bool is_script_letter(char_class c) {
    return c == char_class::greek_cyrillic || c == char_class::kanji || c == char_class::common_kanji ||
           c == char_class::other_script;
}

// A number for the script of a letter: the ideographs one, the Hangul
// syllables one and Arabic one (they span more blocks), any other the block
// of 128 points it is in.
char32_t script_key(char32_t point, char_class of) {
    if (of == char_class::kanji || of == char_class::common_kanji) return 0x4E00;
    if (point >= 0xAC00 && point < 0xD7A4) return 0xAC00;
    if (point >= 0x0600 && point < 0x0700) return 0x0600;
    return point >> 7 << 7;
}

}  // namespace

bool in_modern_alphabet(char32_t point) {
    return (point >= 0x0386 && point < 0x03CF) || (point >= 0x0400 && point < 0x0460);
}

bool same_script(char32_t a, char32_t b) {
    const char_class of_a = class_of(a), of_b = class_of(b);
    return is_script_letter(of_a) && is_script_letter(of_b) && script_key(a, of_a) == script_key(b, of_b);
}

char_class class_of_932(unsigned code, char32_t point) {
    bool nec_row_13 = code >= 0x8740 && code <= 0x879C;
    bool nec_selected_ibm = code >= 0xED40 && code <= 0xEEFC;
    bool user_defined = code >= 0xF040 && code <= 0xF9FC;
    bool ibm = code >= 0xFA40 && code <= 0xFC4B;
    if (nec_row_13 || nec_selected_ibm || user_defined || ibm) return char_class::unlikely;
    return class_of(point);
}

long reading_cost(const classed_text& text) {
    const std::vector<char_class>& c = text.classes;
    const std::size_t n = c.size();
    long cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char_class here = c[i];
        const char_class before = at(c, i - 1, i > 0), after = at(c, i + 1, i + 1 < n);
        cost += base_cost(here);
        switch (here) {
            case char_class::accented:
            case char_class::latin_extended:
                if (!is_latin(before) && !is_latin(after)) cost += 30;
                break;
            case char_class::greek_cyrillic:
                if (before != char_class::greek_cyrillic && after != char_class::greek_cyrillic) cost += 16;
                break;
            case char_class::half_kana:
            case char_class::half_kana_small:
            case char_class::half_kana_mark:
                if (is_japanese(before) || is_japanese(after)) cost += 10;
                if (is_half_kana(before)) {
                    if (here == char_class::half_kana_small && before == char_class::half_kana) cost += 6;
                    break;
                }
                cost += 2;
                if (is_latin(before)) cost += 8;
                if (here != char_class::half_kana) cost += 16;
                if (!is_half_kana(after) && is_latin(before) && is_latin(after)) cost += 12;
                break;
            case char_class::letter:
            case char_class::ascii_symbol:
                if (is_japanese(before) || is_foreign(before)) cost += 14;
                break;
            case char_class::rare_symbol:
            case char_class::other_script:
            case char_class::script_word:
                if (is_japanese(before)) cost += 14;
                break;
            default:
                break;
        }
    }
    return cost - 2 * static_cast<long>(text.unwritable) - 8 * static_cast<long>(text.in_words) +
           200 * static_cast<long>(text.swallowed_separators);
}

}  // namespace mivo
