// Words of SKK-JISYO.L, mecab-ipadic and Debian's Catalan word list, each
// saved as `D:\<word>\` in one form, whose bytes are valid both as UTF-8 and as code page 932, and that
// an earlier model read in the other one: each reads as it was written.

#include "settings_text/file_encoding.h"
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

}  // namespace
}  // namespace mivo
