// The form of a settings file told from its first look: the byte order
// marks, and UTF-16 without one at each bound of the NUL count.

#include "settings_text/file_form.h"

#include <gtest/gtest.h>

#include <string>

namespace mivo {
namespace {

file_form form(const std::string& head, std::size_t expected_mark = 0) {
    std::size_t mark = 99;
    file_form f = form_of(head, mark);
    EXPECT_EQ(mark, expected_mark) << head.size() << " bytes";
    return f;
}

// `count` units of ASCII as UTF-16 LE (the NUL second) and `other` units
// with the NUL first, among `units` units; the rest have no NUL.
std::string head_of(std::size_t count, std::size_t other, std::size_t units) {
    std::string head;
    for (std::size_t i = 0; i < units; ++i) {
        if (i < count)
            head += std::string("a") + '\0';
        else if (i < count + other)
            head += std::string(1, '\0') + "N";
        else
            head += "\x42\x30";  // あ
    }
    return head;
}

std::string swapped(const std::string& head) {
    std::string out = head;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

TEST(file_form_marks, a_byte_order_mark_decides_and_a_utf16_one_is_skipped) {
    EXPECT_EQ(form("\xEF\xBB\xBF" "abc"), file_form::utf8_bom);
    EXPECT_EQ(form("\xEF\xBB\xBF"), file_form::utf8_bom);
    EXPECT_EQ(form("\xFF\xFE" "\x42\x30\x44\x30", 2), file_form::utf16le);  // あい: no NUL to tell it by
    EXPECT_EQ(form("\xFE\xFF" "\x30\x42\x30\x44", 2), file_form::utf16be);
    EXPECT_EQ(form("\xFF\xFE", 2), file_form::utf16le);
    EXPECT_EQ(form("\xFE\xFF", 2), file_form::utf16be);
    EXPECT_EQ(form("\xEF\xBB" "abc"), file_form::bytes);
    EXPECT_EQ(form("\xFF" "abc"), file_form::bytes);
    EXPECT_EQ(form("\xFE" "abc"), file_form::bytes);
    EXPECT_EQ(form(""), file_form::bytes);
}

TEST(file_form_utf16, at_least_three_units_with_a_nul_on_one_side) {
    EXPECT_EQ(form(head_of(3, 0, 3)), file_form::utf16le);
    EXPECT_EQ(form(head_of(2, 0, 2)), file_form::bytes);
    EXPECT_EQ(form(head_of(3, 0, 3) + "x"), file_form::utf16le);  // an odd last byte is no unit
    EXPECT_EQ(form(swapped(head_of(3, 0, 3))), file_form::utf16be);
    EXPECT_EQ(form(swapped(head_of(2, 0, 2))), file_form::bytes);
    EXPECT_EQ(form(std::string(6, '\0')), file_form::bytes);  // NULs on both sides: neither
}

TEST(file_form_utf16, at_least_a_quarter_of_the_units) {
    EXPECT_EQ(form(head_of(3, 0, 12)), file_form::utf16le);
    EXPECT_EQ(form(head_of(3, 0, 13)), file_form::bytes);
    EXPECT_EQ(form(head_of(4, 0, 16)), file_form::utf16le);
    EXPECT_EQ(form(head_of(4, 0, 17)), file_form::bytes);
    EXPECT_EQ(form(swapped(head_of(3, 0, 12))), file_form::utf16be);
    EXPECT_EQ(form(swapped(head_of(3, 0, 13))), file_form::bytes);
}

TEST(file_form_utf16, more_units_with_the_nul_on_its_side_than_on_the_other) {
    EXPECT_EQ(form(head_of(4, 3, 12)), file_form::utf16le);
    EXPECT_EQ(form(head_of(3, 3, 12)), file_form::bytes);
    EXPECT_EQ(form(head_of(3, 4, 12)), file_form::utf16be);
    EXPECT_EQ(form(head_of(2, 3, 12)), file_form::utf16be);
    EXPECT_EQ(form(swapped(head_of(4, 3, 12))), file_form::utf16be);
}

}  // namespace
}  // namespace mivo
