#include "settings_text/value_reader.h"

#include "../support/split_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mivo {
namespace {

using testing::split_source;

struct reader_case {
    const char* what;
    std::string file;
    std::vector<std::string> values;  // every value the file holds, in order
};

const reader_case reader_cases[] = {
    {"three lines", "x\r\nC:\\OFFICE\r\nD:\\WORK\r\n", {"x", "C:\\OFFICE", "D:\\WORK"}},
    {"no final line end", "x\nC:\\OFFICE\nD:\\WORK", {"x", "C:\\OFFICE", "D:\\WORK"}},
    {"LF line ends", "a\nb\nc\n", {"a", "b", "c"}},
    {"lone CR line ends", "a\rb\rc\r", {"a", "b", "c"}},
    {"CR CR is two line ends", "a\r\rc", {"a", "", "c"}},
    {"comma splits a line", "x\na,b\n", {"x", "a", "b"}},
    {"comma at the end of a line gives an empty value", "a,\nb", {"a", "", "b"}},
    {"comma at the end of the file gives an empty value", "a,", {"a", ""}},
    {"two lines", "x\nC:\\OFFICE\n", {"x", "C:\\OFFICE"}},
    {"empty file", "", {}},
    {"a single line end", "\n", {""}},
    {"blank line is one empty value", "x\n\nD:\\WORK\n", {"x", "", "D:\\WORK"}},
    {"line of blanks is one empty value", "x\n \t \nz", {"x", "", "z"}},
    {"blanks at the end of the file are a value", "x\n  ", {"x", ""}},
    {"leading blanks skipped", "  \tx\n\t C:\\A B\n", {"x", "C:\\A B"}},
    {"trailing blanks dropped", "x \t\nC:\\OFFICE  \n", {"x", "C:\\OFFICE"}},
    {"quotes keep commas and blanks", "x\n\" C:\\a, b \"\nz", {"x", " C:\\a, b ", "z"}},
    {"rest after closing quote skipped", "\"a\" junk,b\n", {"a", "b"}},
    {"quote left open ends at line end", "\"C:\\A,B\nz", {"C:\\A,B", "z"}},
    {"quote inside an unquoted value kept", "ab\"c\"d\n", {"ab\"c\"d"}},
    {"empty quotes", "\"\"\nz", {"", "z"}},
    {"UTF-8 byte order mark ignored", "\xEF\xBB\xBF x\ny", {"x", "y"}},
    {"byte order mark only at the start", "x\n\xEF\xBB\xBFy", {"x", "\xEF\xBB\xBFy"}},
    {"UTF-8 text as it stands", "x\n\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\n", {"x", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"}},
    {"Shift_JIS trail byte 0x5C is no delimiter", "x\n\x95\x5C,y", {"x", "\x95\x5C", "y"}},
    {"NUL bytes kept inside a value", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    {"full-width blanks around an unquoted value dropped", "x\n\xE3\x80\x80 C:\\A \xE3\x80\x80\t\n",
     {"x", "C:\\A"}},
    {"full-width blank of code page 932 in front dropped", "\x81\x40x\n", {"x"}},
    {"full-width blanks inside quotes kept", "\xE3\x80\x80\"\xE3\x80\x80" "a \xE3\x80\x80\"\n",
     {"\xE3\x80\x80" "a \xE3\x80\x80"}},
    {"a full-width blank inside a value kept", "a\xE3\x80\x80" "b\n", {"a\xE3\x80\x80" "b"}},
};

class value_reader_cases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(value_reader_cases, reads_the_values_in_order_then_nothing) {
    // Blocks of one byte as well as whole-file blocks: no value may depend
    // on where a block ends.
    for (std::size_t block : {std::size_t{1}, std::size_t{4096}}) {
        const reader_case& c = reader_cases[GetParam()];
        split_source source(c.file, {block});
        value_reader reader(source);
        std::vector<std::string> got;
        while (auto value = reader.next_value()) got.push_back(*value);
        EXPECT_EQ(got, c.values) << c.what << ", blocks of " << block;
        EXPECT_FALSE(reader.next_value()) << c.what << ": the end stays the end";
    }
}

INSTANTIATE_TEST_SUITE_P(table, value_reader_cases,
                         ::testing::Range(std::size_t{0}, std::size(reader_cases)));

TEST(value_reader, skip_value_reads_past_a_value_like_next_value) {
    split_source source("\"first, quoted\" tail\nsecond\n", {4096});
    value_reader reader(source);
    EXPECT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), "second");
    EXPECT_FALSE(reader.skip_value());
}

TEST(value_reader, reads_no_further_than_the_block_that_holds_the_values) {
    split_source source("x\nC:\\OFFICE\nD:\\WORK\n" + std::string(1 << 20, 'y'), {4096});
    value_reader reader(source);
    reader.skip_value();
    reader.next_value();
    EXPECT_EQ(reader.next_value(), "D:\\WORK");
    EXPECT_LE(source.bytes_read(), 4096u);
}

TEST(value_reader, a_value_longer_than_the_longest_kept_stops_it_having_read_no_more_than_it_needs) {
    for (std::size_t block : {std::size_t{1}, std::size_t{4096}}) {
        split_source source("x\n0123456789\n0123456789A" + std::string(100000, 'B') + "\nz\n", {block});
        value_reader reader(source, 10);
        EXPECT_TRUE(reader.skip_value());
        EXPECT_EQ(reader.next_value(), "0123456789");
        EXPECT_FALSE(reader.too_long());
        EXPECT_EQ(reader.next_value(), std::nullopt);
        EXPECT_TRUE(reader.too_long());
        EXPECT_EQ(reader.next_value(), std::nullopt) << "it stays stopped";
        EXPECT_LE(source.bytes_read(), 4096u + 24u);
    }
}

TEST(value_reader, skips_a_value_of_any_length) {
    split_source source(std::string(50, 'a') + "\nb\n", {4096});
    value_reader reader(source, 10);
    EXPECT_TRUE(reader.skip_value());
    EXPECT_EQ(reader.next_value(), "b");
}

}  // namespace
}  // namespace mivo
