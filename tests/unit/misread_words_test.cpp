// Words of SKK-JISYO.L, mecab-ipadic and Debian's Catalan word list, names in
// scripts the code page cannot write (Ukrainian, Chinese, Greek, Korean) and
// half-width katakana, each saved as `D:\<word>\` in one form, whose bytes
// are valid both as UTF-8 and as code page 932, and that an earlier model
// read in the other one: each reads as it was written.

#include "settings_text/file_encoding.h"
#include "settings_text/utf8.h"
#include "test_code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo {
namespace {

struct misread_word {
    const char* word;  // UTF-8
    bool in_code_page;  // saved as "ANSI"; else as UTF-8 without a mark
    const char* read_before;  // what the earlier model made of it, after the drive
};

const misread_word misread_words[] = {
    // UTF-8: a lone Greek or Cyrillic letter, or a sign, against two
    // half-width letters.
    {"α", false, "ﾎｱ\\"},
    {"+α", false, "+ﾎｱ\\"},
    {"VJE-β", false, "VJE-ﾎｲ\\"},
    {"γGTP", false, "ﾎｳGTP\\"},
    {"ε-caprolactam", false, "ﾎｵ-caprolactam\\"},
    {"μm", false, "ﾎｼm\\"},
    {"Φ", false, "ﾎｦ\\"},
    {"Я", false, "ﾐｯ\\"},
    {"п", false, "ﾐｿ\\"},
    {"°", false, "ﾂｰ\\"},
    {"±", false, "ﾂｱ\\"},
    {"¶", false, "ﾂｶ\\"},
    {"÷", false, "ﾃｷ\\"},
    // UTF-8: Catalan's l·l, a middle dot between two Latin letters, against
    // two half-width letters between them.
    {"pul·lulada", false, "pulﾂｷlulada\\"},
    {"Il·luminares", false, "Ilﾂｷluminares\\"},
    {"al·literes", false, "alﾂｷliteres\\"},
    // UTF-8: symbols the code page has, against kanji; in three the last
    // `\` is swallowed by 予 (97 5C) in the code page's reading.
    {"○○", false, "笳銀雷\\"},
    {"○×", false, "笳凝予"},
    {"××", false, "ﾃ療予"},
    {"×××", false, "ﾃ療療予"},
    // Code page 932: two kanji against a symbol or letter the code page
    // cannot write and an ASCII letter right after it.
    {"爛柯", true, "ࣞh\\"},
    {"竊盜", true, "↟X\\"},
    {"笊森", true, "═X\\"},
    {"繖山", true, "ㄎR\\"},
    {"齒朶", true, "ꏞS\\"},
    {"縺れ合", true, "あꍇ\\"},
    // UTF-8: a character the code page cannot write at all, in a word of
    // its script, against rare kanji and half-width letters.
    {"лів", false, "ﾐｻﾑ孟ｲ\\"},
    {"华为", false, "蜊惹ｸｺ\\"},
    {"Σάβ", false, "ﾎ｣ﾎｬﾎｲ\\"},
    {"罗发县", false, "鄂怜書蜴ｿ\\"},
    {"테켐트", false, "奛護ｼ戦敢\\"},
    // UTF-8: the other reading swallows the `\` (暴, 96 5C).
    {"Кьєті\\data", false, "ﾐ墫袴飯び暴data\\"},
    // Code page 932: two half-width letters against a lone accented one.
    {"ﾃｽ", true, "ý\\"},
};

class misread : public ::testing::TestWithParam<misread_word> {};

TEST_P(misread, reads_as_it_was_written) {
    const misread_word& c = GetParam();
    testing::test_code_page code_page;
    const std::string excel = "C:\\Program Files\\Microsoft Office\\root\\Office16";
    const std::string data = std::string("D:\\") + c.word + "\\";
    const std::string saved = c.in_code_page ? code_page.written(data).value_or("") : data;
    ASSERT_FALSE(saved.empty()) << c.word;
    const std::vector<std::string> values = {"x", excel, saved};
    const text_encoding encoding = encoding_of(values, code_page);
    const decoded_value read = decode_8bit_value(saved, encoding, code_page);
    EXPECT_EQ(read.text, data) << "read as " << read.text;
    EXPECT_EQ(read.from_code_page, c.in_code_page);
    // The other reading is what the earlier model made of it.
    const text_encoding other = encoding == text_encoding::utf8 ? text_encoding::code_page : text_encoding::utf8;
    EXPECT_EQ(decode_8bit_value(saved, other, code_page).text, std::string("D:\\") + c.read_before);
}

INSTANTIATE_TEST_SUITE_P(dictionary, misread, ::testing::ValuesIn(misread_words));

// Every name of two half-width letters (ｦ, ｱ to ﾝ) saved as "ANSI" as
// `D:\<name>`: those whose bytes are also the UTF-8 of a lone letter of the
// Greek or Cyrillic alphabet that the code page writes, or of a sign it
// writes, read as that (as α, п and ± saved as UTF-8 must); every other one
// as written.
TEST(misread_half_width, names_of_two_letters) {
    testing::test_code_page code_page;
    const std::string as_utf8 =
        "± ´ ¶ ÷ Φ α β γ δ ε ζ η θ ι κ λ μ ν ξ ο Ц б в г д е ж з и й к л м н о п ";
    std::string read_as_utf8;
    std::vector<std::string> letters = {"ｦ"};
    for (char32_t c = 0xFF71; c <= 0xFF9D; ++c) {
        std::string letter;
        append_utf8(letter, c);
        letters.push_back(letter);
    }
    for (const std::string& a : letters)
        for (const std::string& b : letters) {
            const std::string saved = code_page.written("D:\\" + a + b).value_or("");
            ASSERT_FALSE(saved.empty());
            const std::vector<std::string> values = {"x", "C:\\Office", saved};
            const decoded_value read = decode_8bit_value(saved, encoding_of(values, code_page), code_page);
            if (read.text != "D:\\" + a + b) read_as_utf8 += read.text.substr(3) + " ";
        }
    EXPECT_EQ(read_as_utf8, as_utf8);
}

}  // namespace
}  // namespace mivo
