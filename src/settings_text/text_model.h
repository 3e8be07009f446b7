#pragma once

// How likely a string is as text a person typed into a settings file of
// paths on a Japanese desktop: a small model of character classes and
// their neighbours. It chooses between the two readings of 8-bit text
// that is valid both as UTF-8 and in the code page.

#include <cstddef>
#include <string_view>
#include <vector>

namespace mivo {

enum class char_class : unsigned char {
    letter,          // ASCII letters
    digit,           // ASCII digits
    separator,       // \ / :
    name_mark,       // space . _ - ( ): what names hold besides letters
    ascii_symbol,    // the rest of printable ASCII: ! # $ % & ' + ; = @ [ ] ^ ` { } ~ ,
    not_in_names,    // < > | ? * " and the ASCII controls: no Windows name holds them
    accented,        // Latin-1's letters with diacritics, À to ÿ but × and ÷
    latin_extended,  // Latin Extended-A and -B, Latin Extended Additional
    greek_cyrillic,  // Greek and Cyrillic letters
    hiragana,        // and the iteration marks ゝゞ
    katakana,        // and ー, ヽヾ
    half_kana,       // half-width katakana letters ｦ, ｱ to ﾝ
    half_kana_small, // half-width small vowels and y-row ｧ to ｮ
    half_kana_mark,  // half-width ｯ, ｰ, ﾞ, ﾟ: after a letter
    common_kanji,    // Jōyō and Jinmeiyō kanji
    kanji,           // every other ideograph
    rare_kanji,      // an ideograph of neither list that the code page cannot write, alone
                     // before an ASCII letter
    rare_symbol,     // a symbol or a letter of another script (old Greek and Cyrillic too)
                     // that the code page cannot write, not next to a letter of its script
    cjk_symbol,      // CJK punctuation and 々〆, full-width forms, half-width ｡｢｣､･
    symbol,          // other symbols: Latin-1's signs, arrows, mathematics, enclosed, emoji (in
                     // a UTF-8 reading, those the code page writes)
    other_script,    // letters of other scripts: IPA, Armenian, Hebrew, Arabic, Hangul, ...
    script_word,     // in a UTF-8 reading, a letter of another script next to one of its
                     // own: a word of that script (Korean, Arabic, Thai)
    unlikely,        // C1 controls, combining marks, private use, U+FFFD, vendor rows
};

/// Whether `point` is a Jōyō or Jinmeiyō kanji (common_kanji_table.inc).
bool is_common_kanji(char32_t point);

/// The class of a code point.
char_class class_of(char32_t point);

/// The class of a double-byte character of code page 932, `code` being its
/// lead byte times 256 plus its trail byte, where the bytes tell more than
/// the code point: the NEC row 13 (8740-879C), the NEC-selected and IBM
/// extensions (ED40-EEFC, FA40-FC4B) and the user-defined area (F040-F9FC)
/// are unlikely; anything else is class_of(point).
char_class class_of_932(unsigned code, char32_t point);

/// Whether `a` and `b` are letters of one script: Greek or Cyrillic, the
/// ideographs, or another script (the Hangul syllables, Arabic, else the
/// same block of 128 points): what makes a character the code page cannot
/// write part of a word rather than a stray symbol.
bool same_script(char32_t a, char32_t b);

/// Whether `point` is a letter of the Greek or the Cyrillic alphabet as
/// written today (Ά to ώ, Ѐ to џ, with Ukrainian's є і ї), not an old or
/// another language's letter.
bool in_modern_alphabet(char32_t point);

/// One value's characters, as classes, how many of them cannot be written
/// in the code page (only a UTF-8 reading has such characters), how many
/// double-byte characters end in the byte of `\` (only a code page reading
/// has those: where it is also UTF-8, that byte is a `\` there), how many
/// of the characters the code page cannot write are letters next to a
/// letter of their own script, and how many C1 controls it holds.
struct classed_text {
    std::vector<char_class> classes;
    std::size_t unwritable = 0;
    std::size_t swallowed_separators = 0;
    std::size_t in_words = 0;
    std::size_t controls = 0;
};

/// Whether `point` is a C1 control (U+0080 to U+009F): no one types one,
/// and a reading that makes one from bytes that are not one is wrong.
bool is_c1_control(char32_t point);

/// The cost of a value's reading, in half bits: the lower, the likelier.
/// Each character costs what its class costs (base_cost: about the bits of
/// picking one character of that class in a path a person types), more
/// by its neighbours':
/// - an accented or extended Latin letter next to no Latin letter or
///   digit, +30; Greek or Cyrillic next to no Greek or Cyrillic, +16;
/// - a run of half-width katakana, +2 at its start, +8 more after a Latin
///   letter or digit, +16 more when it starts with a small letter or a mark
///   (ｧ, ｯ, ｰ, ﾞ), +12 more when it is one character between two Latin
///   letters or digits; a small letter after a letter, +6;
/// - half-width katakana next to full-width kana or kanji, +10;
/// - an ASCII letter or symbol right after a kana, a kanji, a symbol or a
///   letter of another script, +14;
/// - a letter of another script or a rare symbol right after a kana or
///   kanji, +14;
/// - a character the code page cannot write, -2: such text is never saved
///   in the code page (rare_kanji and rare_symbol are what those
///   characters cost to begin with, being seldom typed), and -8 more when
///   it is a letter next to a letter of its own script: a word that only
///   this reading can hold (Ukrainian лів, Chinese 华为);
/// - a double-byte character that swallowed the byte of a `\`, +200: all
///   but ruled out, as where the bytes are also UTF-8 that reading keeps
///   the path's separator.
long reading_cost(const classed_text& text);

}  // namespace mivo
