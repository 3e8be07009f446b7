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
    {"a code page 932 character led by 81 in front kept", "\x81\x5Bx\n\x81\x40\x81\x5B\n",
     {"\x81\x5Bx", "\x81\x5B"}},
    {"an ideographic comma (E3 80 81) in front kept", "\xE3\x80\x81x\n", {"\xE3\x80\x81x"}},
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

TEST(value_reader, the_longest_value_kept_by_default_is_three_bytes_for_each_unit_of_a_windows_path) {
    // 32,767 UTF-16 units of three bytes each: 98,301 bytes.
    for (std::size_t length : {std::size_t{98301}, std::size_t{98302}}) {
        split_source source(std::string(length, 'a') + "\nz\n", {});
        value_reader reader(source);
        auto value = reader.next_value();
        EXPECT_EQ(value.has_value(), length == 98301) << length;
        EXPECT_EQ(reader.too_long(), length == 98302) << length;
    }
}

/// Serves `bytes` in blocks of `block`, then says the file has ended (0)
/// once; a read after that counts as a fault and gets more values, as a
/// terminal or a growing file could give.
class ending_source final : public byte_source {
public:
    ending_source(std::string bytes, std::size_t block) : bytes_(std::move(bytes)), block_(block) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        if (ended_) {
            ++reads_after_end_;
            const std::string more = "more,more\n";
            std::size_t n = std::min(size, more.size());
            std::memcpy(buffer, more.data(), n);
            return n;
        }
        std::size_t n = std::min({size, block_, bytes_.size() - pos_});
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        ended_ = n == 0;
        return n;
    }

    int reads_after_end() const { return reads_after_end_; }

private:
    std::string bytes_;
    std::size_t block_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    int reads_after_end_ = 0;
};

TEST(value_reader, reads_nothing_more_once_the_source_has_ended) {
    const struct {
        std::string file;
        std::vector<std::string> values;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,", {"a", ""}},
        {"a, ", {"a", ""}},
        {"x\nab,", {"x", "ab", ""}},
        {"\xEF\xBB", {"\xEF\xBB"}},
        {"\"a\",", {"a", ""}},
    };
    for (const auto& c : cases) {
        for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
            ending_source source(c.file, block);
            value_reader reader(source);
            std::vector<std::string> got;
            while (auto value = reader.next_value()) got.push_back(*value);
            EXPECT_FALSE(reader.next_value());
            EXPECT_FALSE(reader.skip_value());
            EXPECT_EQ(got, c.values) << c.file << ", blocks of " << block;
            EXPECT_EQ(source.reads_after_end(), 0) << c.file << ", blocks of " << block;
        }
    }
}

TEST(value_reader, reads_byte_by_byte_no_further_than_the_byte_order_mark_needs) {
    // Telling a mark from the first value takes three bytes; the value "a"
    // and its line end are within them.
    split_source source("a\nbcdefgh\nzzz", {1});
    value_reader reader(source);
    EXPECT_EQ(reader.next_value(), "a");
    EXPECT_EQ(source.bytes_read(), 3u);
    EXPECT_EQ(reader.next_value(), "bcdefgh");
    EXPECT_EQ(source.bytes_read(), 10u) << "up to the second line end";
}

TEST(value_reader, next_value_or_its_start_gives_each_value_alone_and_says_which_were_cut) {
    split_source source("\"q, 1\" tail,0123456789AB\n\"0123456789ABC\",short\n", {});
    value_reader reader(source, 10);
    std::string out = "left over";
    bool cut = true;
    ASSERT_TRUE(reader.next_value_or_its_start(out, cut));
    EXPECT_EQ(out, "q, 1");
    EXPECT_FALSE(cut);
    EXPECT_TRUE(reader.last_value_quoted());
    ASSERT_TRUE(reader.next_value_or_its_start(out, cut));
    EXPECT_TRUE(cut);
    EXPECT_LE(out.size(), 10u);
    EXPECT_EQ(out, std::string("0123456789AB").substr(0, out.size()));
    ASSERT_TRUE(reader.next_value_or_its_start(out, cut));
    EXPECT_TRUE(cut);
    EXPECT_TRUE(reader.last_value_quoted());
    ASSERT_TRUE(reader.next_value_or_its_start(out, cut));
    EXPECT_EQ(out, "short");
    EXPECT_FALSE(cut);
    EXPECT_FALSE(reader.last_value_quoted());
    EXPECT_FALSE(reader.too_long());
    EXPECT_FALSE(reader.next_value_or_its_start(out, cut));
}

TEST(value_reader, says_no_value_was_quoted_before_one_is_read_and_at_an_empty_file) {
    split_source source("", {});
    value_reader reader(source);
    EXPECT_FALSE(reader.last_value_quoted());
    EXPECT_FALSE(reader.next_value());
    EXPECT_FALSE(reader.last_value_quoted());
    EXPECT_FALSE(reader.too_long());
}

TEST(value_reader, trim_blanks_drops_blanks_and_full_width_blanks_from_both_ends_only) {
    const std::string blank = "\xE3\x80\x80";
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"ab", "ab"},
        {" \ta\t ", "a"},
        {blank, ""},
        {blank + blank, ""},
        {blank + "a", "a"},
        {"a" + blank, "a"},
        {" " + blank + "\t" + blank + "C:\\A B" + blank + " " + blank + "\t", "C:\\A B"},
        {"a" + blank + "b", "a" + blank + "b"},
        {"\xE3\x80" "a", "\xE3\x80" "a"},
        {"a\x80\x80", "a\x80\x80"},
        {"\xE3\x80\x81" "a\xE3\x80\x81", "\xE3\x80\x81" "a\xE3\x80\x81"},
        {"\x81\x40" "a", "\x81\x40" "a"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        trim_blanks(text);
        EXPECT_EQ(text, c.trimmed) << c.text;
    }
}

}  // namespace
}  // namespace mivo
