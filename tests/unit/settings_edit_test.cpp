// The installer's edit of a settings file: the second and third values'
// fields where the launcher's own reader finds them, replaced, and the rest
// of the file byte for byte.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings_text/file_form.h"
#include "settings_text/utf16.h"
#include "setup/settings_edit.h"

namespace {

using mivo::utf16_bytes;

const std::string bom = "\xEF\xBB\xBF";

struct edit_case {
    std::string file;
    std::optional<std::string> excel, data;
    std::optional<std::string> edited;  // nothing: too few values
};

TEST(ReplaceValues, ChangesOnlyTheFieldsOfTheValuesGiven) {
    const edit_case cases[] = {
        {bom + "説明\r\nC:\\Office\r\nD:\\WORK\r\n", std::nullopt, "E:\\NEW",
         bom + "説明\r\nC:\\Office\r\nE:\\NEW\r\n"},
        {bom + "説明\r\nC:\\Office\r\nD:\\WORK\r\n", "E:\\NEW", std::nullopt,
         bom + "説明\r\nE:\\NEW\r\nD:\\WORK\r\n"},
        {"one\nC:\\x\nD:\\y", std::nullopt, std::nullopt, "one\nC:\\x\nD:\\y"},
        {"one\nC:\\x\nD:\\y", "\"C:\\a,b\"", "Z:\\z", "one\n\"C:\\a,b\"\nZ:\\z"},
        // A comma on line 1: its second value is the Excel folder.
        {"a,C:\\x\rD:\\y\rmore\r", "E:\\e", "F:\\f", "a,E:\\e\rF:\\f\rmore\r"},
        // A quoted field with text after its closing mark, blanks in front.
        {"x\r\n  \"C:\\a,b\" junk,D:\\y ,rest\r\n", "E:\\e", std::nullopt,
         "x\r\nE:\\e,D:\\y ,rest\r\n"},
        // A quotation mark left open ends at the line end.
        {"x\n\"C:\\a,b\nD:\\y\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\n"},
        // The full-width blank, in UTF-8 and in code page 932, belongs to the field.
        {"x\n\xE3\x80\x80" "C:\\a\n\x81\x40" "D:\\b\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\n"},
        // A blank line is an empty value; a comma at the end leaves one.
        {"x\n\n\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\n"},
        {"x,y,", std::nullopt, "F:\\f", "x,y,F:\\f"},
        {"x\nC:\\a\n", "E:\\e", "F:\\f", std::nullopt},
        {"x\nC:\\a", "E:\\e", "F:\\f", std::nullopt},
        {"", "E:\\e", "F:\\f", std::nullopt},
        {bom, "E:\\e", "F:\\f", std::nullopt},
        // Nothing after Ctrl-Z is read: values there are none, and the mark
        // and what follows it stay.
        {"x\nC:\\a\n\x1A" "D:\\b\n", "E:\\e", "F:\\f", std::nullopt},
        {"x\nC:\\a\nD:\\b\x1A,junk\r\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\x1A,junk\r\n"},
        {bom + "x\nC:\\a\nD:\\b\n\x1A" "1,2\n", std::nullopt, "F:\\f", bom + "x\nC:\\a\nF:\\f\n\x1A" "1,2\n"},
        // Fields past the reader's first block of 4096 bytes, and one across it.
        {std::string(5000, 'a') + "\nC:\\a\nD:\\b\nrest", "E:\\e", "F:\\f",
         std::string(5000, 'a') + "\nE:\\e\nF:\\f\nrest"},
        {"x\n" + std::string(4090, 'c') + "\nD:\\b\n", std::nullopt, "F:\\f",
         "x\n" + std::string(4090, 'c') + "\nF:\\f\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(mivo::setup::replace_values(c.file, c.excel, c.data), c.edited);
    }
}

TEST(ReplaceValues, WritesUtf16FilesInTheirOwnByteOrderWithTheirMarkOrWithout) {
    for (bool big : {false, true}) {
        for (const char* mark : {"\xEF\xBB\xBF", ""}) {
            SCOPED_TRACE(std::string(big ? "BE " : "LE ") + (*mark ? "mark" : "no mark"));
            auto u = [&](const std::string& utf8) { return utf16_bytes(utf8, big); };
            // Ctrl-Z ends no UTF-16 file; a pair and a lone surrogate keep the
            // positions of what follows them.
            const std::string lone = big ? std::string("\xDC\x00", 2) : std::string("\x00\xDC", 2);
            const std::string file = u(mark + std::string("説明\x1A\xF0\xA0\xAE\xB7")) + lone +
                                     u("\r\nC:\\a\r\n\xE3\x80\x80" "D:\\b\r\n後") + "\x01";
            auto edited = mivo::setup::replace_values(file, std::nullopt, u("\"D:\\売上,2024\""));
            EXPECT_EQ(edited, u(mark + std::string("説明\x1A\xF0\xA0\xAE\xB7")) + lone +
                                  u("\r\nC:\\a\r\n\"D:\\売上,2024\"\r\n後") + "\x01");
            // The last value runs to the end of the file, an odd byte not counted.
            EXPECT_EQ(mivo::setup::replace_values(u("x\r\nC:\\a\r\nD:\\b"), std::nullopt, u("E")),
                      u("x\r\nC:\\a\r\nE"));
            EXPECT_EQ(mivo::setup::replace_values(u("x\r\nC:\\a\r\nD:\\b") + "\x01", std::nullopt, u("E")),
                      u("x\r\nC:\\a\r\nE") + "\x01");
            EXPECT_EQ(mivo::setup::replace_values(u("x\r\nC:\\a\r\n\xE3\x80\x80\"D:\\,b\",c"), u("E"), u("F")),
                      u("x\r\nE\r\nF,c"));
            EXPECT_EQ(mivo::setup::replace_values(file, u("E:\\e"), std::nullopt),
                      u(mark + std::string("説明\x1A\xF0\xA0\xAE\xB7")) + lone +
                          u("\r\nE:\\e\r\n\xE3\x80\x80" "D:\\b\r\n後") + "\x01");
        }
    }
}

TEST(ReplaceValues, AValueOfALoneSurrogateAtTheEndIsAValue) {
    // UTF-16 LE with its mark: "x", "C:", and a high surrogate alone, the
    // file's last unit, which the launcher reads as U+FFFD.
    const std::string file = std::string("\xFF\xFE" "x\0\r\0\n\0" "C\0:\0\r\0\n\0", 16) + "\x42\xD8";
    auto fields = mivo::setup::folder_fields(file);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ((*fields)[1].begin, 16u);
    EXPECT_EQ((*fields)[1].end, file.size());
}

TEST(WideToUtf8, PairsMakeOneCharacterAndLoneSurrogatesTheReplacementCharacter) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"C:\\a", "C:\\a"},
        {std::wstring{wchar_t(0x8868)}, "\xE8\xA1\xA8"},                            // 表
        {std::wstring{wchar_t(0xD842), wchar_t(0xDFB7)}, "\xF0\xA0\xAE\xB7"},      // U+20BB7, a pair
        {std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},      // U+10FFFF
        {std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}, "\xF0\x90\x80\x80"},      // U+10000
        {std::wstring{wchar_t(0xD842), L'a'}, "\xEF\xBF\xBD" "a"},                 // a high one alone
        {std::wstring{L'a', wchar_t(0xD842)}, "a\xEF\xBF\xBD"},                    // one at the end
        {std::wstring{wchar_t(0xDFB7), wchar_t(0xD842)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // low before high
        {std::wstring{wchar_t(0xD7FF), wchar_t(0xE000)}, "\xED\x9F\xBF\xEE\x80\x80"},  // either side of them
    };
    for (const auto& c : cases) EXPECT_EQ(mivo::wide_to_utf8(c.wide), c.utf8) << c.utf8;
}

TEST(Utf16Bytes, WritesEachCharacterAsItsUnitsAndPairsPastTheBasicPlane) {
    const std::pair<const char*, std::string> cases[] = {
        {"a\x7F", std::string("a\0\x7F\0", 4)},
        {"\xC2\x80\xDF\xBF", std::string("\x80\x00\xFF\x07", 4)},
        {"\xE0\xA0\x80\xE3\x80\x80\xEF\xBF\xBD", std::string("\x00\x08\x00\x30\xFD\xFF", 6)},
        {"\xF0\x9F\x98\x80" "b", std::string("\x3D\xD8\x00\xDE" "b\0", 6)},
        {"\xF4\x8F\xBF\xBF", std::string("\xFF\xDB\xFF\xDF", 4)},
        {"\xEF\xBF\xBF\xF0\x90\x80\x80", std::string("\xFF\xFF\x00\xD8\x00\xDC", 6)},
    };
    for (const auto& [utf8, little] : cases) {
        EXPECT_EQ(utf16_bytes(utf8, false), little) << utf8;
        std::string big = little;
        for (std::size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
        EXPECT_EQ(utf16_bytes(utf8, true), big) << utf8;
    }
}

TEST(TextEnd, IsTheFirstCtrlZOrTheEnd) {
    EXPECT_EQ(mivo::text_end("ab\x1A" "c\x1A"), 2u);
    EXPECT_EQ(mivo::text_end("abc"), 3u);
    EXPECT_EQ(mivo::text_end(""), 0u);
}

}  // namespace
