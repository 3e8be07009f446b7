// What the installer's custom action writes into dir_data.txt, and that the
// launcher's own reader reads it back as the folders given.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings_text/value_reader.h"
#include "../support/split_source.h"
#include "setup/action_data.h"
#include "setup/settings_writer.h"

namespace {

using mivo::setup::settings_folders;

using string_source = mivo::testing::split_source;

std::vector<std::string> read_back(const std::string& file) {
    string_source source(file);
    mivo::value_reader reader(source);
    std::vector<std::string> values;
    reader.skip_value();
    while (auto value = reader.next_value()) values.push_back(*value);
    return values;
}

struct line_case {
    const char* value;
    const char* line;  // nullptr: cannot be written
};

TEST(SettingsLine, QuotesWhatTheReaderWouldSplitOrTrimAndRefusesWhatNoLineHolds) {
    const line_case cases[] = {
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
    const settings_folders cases[] = {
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
