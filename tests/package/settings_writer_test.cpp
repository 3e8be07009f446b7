// What the installer's custom action writes into dir_data.txt, and that the
// launcher's own reader reads it back as the folders given.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "settings_text/value_reader.h"
#include "../support/split_source.h"
#include "setup/action_data.h"
#include "setup/settings_edit.h"
#include "setup/settings_writer.h"

namespace {

using mivo::setup::Folders;

using string_source = mivo::testing::split_source;

std::vector<std::string> read_back(const std::string& file) {
    string_source source(file);
    mivo::value_reader reader(source);
    std::vector<std::string> values;
    reader.skip_value();
    while (auto value = reader.next_value()) values.push_back(*value);
    return values;
}

struct Line_case {
    const char* value;
    const char* line;  // nullptr: cannot be written
};

TEST(SettingsLine, QuotesWhatTheReaderWouldSplitOrTrimAndRefusesWhatNoLineHolds) {
    const Line_case cases[] = {
        {"C:\\Program Files\\Microsoft Office\\root\\Office16", "C:\\Program Files\\Microsoft Office\\root\\Office16"},
        {"D:\\WORK", "D:\\WORK"},
        {"C:\\office 16", "C:\\office 16"},
        {"C:\\a\t16", "C:\\a\t16"},
        {"\\\\fileserver\\share\\work", "\\\\fileserver\\share\\work"},
        {"D:\\売上,2024", "\"D:\\売上,2024\""},
        {",", "\",\""},
        {" D:\\lead", "\" D:\\lead\""},
        {"D:\\trail\t", "\"D:\\trail\t\""},
        {"D:\\全角\xE3\x80\x80", "\"D:\\全角\xE3\x80\x80\""},
        {"", ""},
        {"D:\\a\"b", nullptr},
        {"D:\\a\r\nb", nullptr},
        {"D:\\a\nb", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto line = mivo::setup::settings_line(c.value);
        if (c.line == nullptr) {
            EXPECT_FALSE(line.has_value());
        } else {
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(*line, c.line);
        }
    }
}

TEST(SettingsFile, IsUtf8WithBomAndCrlfAndReadsBackAsTheFoldersGiven) {
    const Folders cases[] = {
        {"C:\\Office,16", "\\\\server\\share\\売上,2024"},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16", "D:\\WORK"},
        {" C:\\blank first", "D:\\blank last "},
    };
    for (const auto& folders : cases) {
        SCOPED_TRACE(folders.data_dir);
        auto file = mivo::setup::settings_file("説明、一行目", folders);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(file->substr(file->size() - 2), "\r\n");
        std::string body = file->substr(3);
        for (std::size_t at = 0; (at = body.find('\n', at)) != std::string::npos; ++at)
            EXPECT_EQ(body[at - 1], '\r') << "a line end without CR at " << at;
        EXPECT_EQ(read_back(*file), (std::vector<std::string>{folders.excel_dir, folders.data_dir}));
    }
    EXPECT_FALSE(mivo::setup::settings_file("x", {"C:\\a\"b", "D:\\"}).has_value());
}

TEST(FolderFromProperty, DropsOneFinalBackslashExceptAtARoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Office16\\", "C:\\Office16"},
        {"C:\\Office16", "C:\\Office16"},
        {"D:\\", "D:\\"},
        {"\\\\", "\\\\"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"C:\\a\\\\", "C:\\a\\"},
        {"a\\", "a"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const auto& [given, written] : cases)
        EXPECT_EQ(mivo::setup::folder_from_property(given), written) << given;
}

struct Edit_case {
    std::string file;
    std::optional<std::string> excel, data;
    std::optional<std::string> edited;  // nothing: too few values
};

TEST(ReplaceValues, ChangesOnlyTheFieldsOfTheValuesGiven) {
    using mivo::setup::unit_layout;
    const std::string bom = "\xEF\xBB\xBF";
    const Edit_case cases[] = {
        {bom + "説明\r\nC:\\Office\r\nD:\\WORK\r\n", std::nullopt, "E:\\NEW",
         bom + "説明\r\nC:\\Office\r\nE:\\NEW\r\n"},
        {"one\nC:\\x\nD:\\y", std::nullopt, std::nullopt, "one\nC:\\x\nD:\\y"},
        {"one\nC:\\x\nD:\\y", "\"C:\\a,b\"", "Z:\\z", "one\n\"C:\\a,b\"\nZ:\\z"},
        // A comma on line 1: its second value is the Excel folder.
        {"a,C:\\x\rD:\\y\rmore\r", "E:\\e", "F:\\f", "a,E:\\e\rF:\\f\rmore\r"},
        // A quoted field with text after its closing mark, blanks in front.
        {"x\r\n  \"C:\\a,b\" junk,D:\\y ,rest\r\n", "E:\\e", std::nullopt,
         "x\r\nE:\\e,D:\\y ,rest\r\n"},
        // The full-width blank, in UTF-8 and in code page 932, belongs to the field.
        {"x\n\xE3\x80\x80" "C:\\a\n\x81\x40" "D:\\b\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\n"},
        // A blank line is an empty value; a comma at the end leaves one.
        {"x\n\n\n", "E:\\e", "F:\\f", "x\nE:\\e\nF:\\f\n"},
        {"x,y,", std::nullopt, "F:\\f", "x,y,F:\\f"},
        {"x\nC:\\a\n", "E:\\e", "F:\\f", std::nullopt},
        {"x\nC:\\a", "E:\\e", "F:\\f", std::nullopt},
        {"", "E:\\e", "F:\\f", std::nullopt},
        {bom, "E:\\e", "F:\\f", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto edited = mivo::setup::replace_values(c.file, unit_layout::bytes, c.excel, c.data);
        EXPECT_EQ(edited, c.edited);
    }
}

TEST(ReplaceValues, WritesUtf16FilesInTheirOwnByteOrder) {
    using mivo::setup::unit_layout;
    using mivo::setup::utf16_bytes;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        auto u = [&](const char* utf8) { return utf16_bytes(utf8, big); };
        const std::string file = u("\xEF\xBB\xBF説明\r\nC:\\a\r\n\xE3\x80\x80" "D:\\b\r\n後");
        auto edited = mivo::setup::replace_values(file, big ? unit_layout::utf16be : unit_layout::utf16le,
                                                  std::nullopt, "\"D:\\売上,2024\"");
        EXPECT_EQ(edited, u("\xEF\xBB\xBF説明\r\nC:\\a\r\n\"D:\\売上,2024\"\r\n後"));
    }
    EXPECT_EQ(utf16_bytes("a\xF0\x9F\x98\x80", false), std::string("a\0\x3D\xD8\x00\xDE", 6));
}

TEST(ActionData, FieldsAndHexRoundTrip) {
    using namespace mivo::setup;
    const std::vector<std::string> fields{"write", "C:\\Program Files\\mivo_xls\\", ""};
    EXPECT_EQ(join_fields(fields), "write|C:\\Program Files\\mivo_xls\\|");
    EXPECT_EQ(split_fields(join_fields(fields)), fields);
    EXPECT_EQ(split_fields(""), std::vector<std::string>{""});
    const std::string bytes("\0\xFF\r\n\xEF\xBB\xBF", 7);
    EXPECT_EQ(to_hex(bytes), "00ff0d0aefbbbf");
    EXPECT_EQ(from_hex(to_hex(bytes)), bytes);
    EXPECT_EQ(from_hex("0"), std::nullopt);
    EXPECT_EQ(from_hex("0g"), std::nullopt);
    EXPECT_EQ(from_hex("0A"), std::nullopt);
    EXPECT_EQ(from_hex("09af"), std::string("\x09\xAF"));
}

}  // namespace
