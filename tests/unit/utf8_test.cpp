// UTF-8, the program's own text: the check against the standard's table of
// well-formed sequences at every boundary of it, and the walk, the writing
// and the measures over every code point.

#include "settings_text/utf8.h"

#include "../support/utf8_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo {
namespace {

using testing::well_formed_utf8;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Byte values at and beside every bound of the standard's table, and more.
const std::vector<int> edges = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8E, 0x8F, 0x90, 0x91, 0x9E, 0x9F, 0xA0,
                                0xA1, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDE, 0xDF, 0xE0, 0xE1, 0xEC,
                                0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

TEST(utf8_validity, every_one_and_two_byte_sequence_is_judged_as_the_standard_has_it) {
    for (int a = 0; a < 256; ++a) {
        std::string one(1, static_cast<char>(a));
        ASSERT_EQ(is_valid_utf8(one), well_formed_utf8(one)) << hex(one);
        for (int b = 0; b < 256; ++b) {
            std::string two = one + static_cast<char>(b);
            ASSERT_EQ(is_valid_utf8(two), well_formed_utf8(two)) << hex(two);
        }
    }
}

TEST(utf8_validity, every_lead_and_second_byte_with_the_edges_after_them) {
    for (int a = 0x80; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c : edges) {
                std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                ASSERT_EQ(is_valid_utf8(three), well_formed_utf8(three)) << hex(three);
                for (int d : edges) {
                    std::string four = three + static_cast<char>(d);
                    ASSERT_EQ(is_valid_utf8(four), well_formed_utf8(four)) << hex(four);
                }
            }
}

TEST(utf8_validity, looks_at_no_byte_past_the_text) {
    // The byte after each view would make it invalid, or valid where it is
    // cut short.
    const std::string buffer = "a\xFF" "\xE3\x83\xBC" "\xF0\x9F\x98\x80";
    EXPECT_TRUE(is_valid_utf8(std::string_view(buffer.data(), 1)));
    EXPECT_FALSE(is_valid_utf8(std::string_view(buffer.data() + 2, 2)));  // ー cut short
    EXPECT_FALSE(is_valid_utf8(std::string_view(buffer.data() + 5, 3)));  // 😀 cut short
    EXPECT_TRUE(is_valid_utf8(std::string_view(buffer.data() + 2, 3)));
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(utf8_validity, text_of_many_characters_is_judged_as_a_whole) {
    EXPECT_TRUE(is_valid_utf8("C:\\表計算\\ﾃﾞｰﾀ\\😀é"));
    EXPECT_FALSE(is_valid_utf8("C:\\表計算\\\xE8\xA1"));
    EXPECT_FALSE(is_valid_utf8("\xE8\xA1" "C:\\表計算"));
    EXPECT_FALSE(is_valid_utf8("é\x80" "a"));
}

// The UTF-8 of `point` by the standard's table 3-6, bit fields placed one
// by one: shares nothing with append_utf8.
std::string encoded(char32_t point) {
    auto byte = [](unsigned value) { return static_cast<char>(value); };
    if (point <= 0x7F) return std::string(1, byte(point));
    if (point <= 0x7FF) return {byte(0xC0 + point / 64), byte(0x80 + point % 64)};
    if (point <= 0xFFFF) return {byte(0xE0 + point / 4096), byte(0x80 + point / 64 % 64), byte(0x80 + point % 64)};
    return {byte(0xF0 + point / 262144), byte(0x80 + point / 4096 % 64), byte(0x80 + point / 64 % 64),
            byte(0x80 + point % 64)};
}

TEST(utf8_code_points, every_scalar_value_is_written_walked_and_measured) {
    for (char32_t point = 0; point <= 0x10FFFF; ++point) {
        if (point >= 0xD800 && point <= 0xDFFF) continue;
        std::string out = "a";
        append_utf8(out, point);
        const std::string expected = "a" + encoded(point);
        ASSERT_EQ(out, expected) << "U+" << std::hex << static_cast<unsigned long>(point);
        std::size_t length = 0;
        ASSERT_EQ(code_point_at(out + "z", 1, length), point) << "U+" << std::hex << static_cast<unsigned long>(point);
        ASSERT_EQ(length, out.size() - 1);
        ASSERT_EQ(character_count(out), 2u);
        ASSERT_EQ(utf16_length(out), point >= 0x10000 ? 3u : 2u);
    }
}

TEST(utf8_code_points, the_standards_examples) {
    EXPECT_EQ(encoded(0x4D), "M");
    EXPECT_EQ(encoded(0x430), "\xD0\xB0");
    EXPECT_EQ(encoded(0x4E8C), "\xE4\xBA\x8C");
    EXPECT_EQ(encoded(0x10302), "\xF0\x90\x8C\x82");
    EXPECT_EQ(encoded(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

TEST(utf8_code_points, counts_characters_and_utf16_units_of_text) {
    EXPECT_EQ(character_count(""), 0u);
    EXPECT_EQ(utf16_length(""), 0u);
    const std::string text = "D:\\𠮷野家\\é";  // 𠮷 is a surrogate pair in UTF-16
    EXPECT_EQ(character_count(text), 8u);
    EXPECT_EQ(utf16_length(text), 9u);
}

}  // namespace
}  // namespace mivo
