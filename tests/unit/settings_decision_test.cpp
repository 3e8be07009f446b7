// What the installer writes into dir_data.txt, decided from what it found:
// which source gives each line, and the bytes, in the file's own encoding.
// The code page is a small fake of code page 932 (a few characters, no best
// fit), the folders a fake of the computer's.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/failure.h"
#include "settings_text/utf8.h"
#include "settings_text/utf16.h"
#include "setup/settings_decision.h"
#include "setup/settings_edit.h"
#include "setup/unconvertible.h"

namespace {

using mivo::setup::line_source;

// Code page 932 for the characters the cases use; any other has no form.
class fake_932 final : public mivo::ansi_code_page {
public:
    unsigned number() const override { return 932; }
    bool is_text(std::string_view bytes) const override { return walk(bytes, nullptr); }
    std::string to_utf8(std::string_view bytes) const override {
        std::string out;
        walk(bytes, &out);
        return out;
    }
    std::optional<std::string> written(std::string_view utf8) const override {
        std::string out;
        for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
            char32_t point = mivo::code_point_at(utf8, i, length);
            if (point < 0x80) {
                out += static_cast<char>(point);
                continue;
            }
            const auto* found = find(utf8.substr(i, length), true);
            if (!found) return std::nullopt;
            out += found->bytes;
        }
        return out;
    }

private:
    struct pair {
        const char* utf8;
        const char* bytes;
    };
    // ﾐ and ｷ, one byte each, are also the UTF-8 of з.
    static constexpr pair table[] = {{"デ", "\x83\x66"}, {"ー", "\x81\x5B"}, {"タ", "\x83\x5E"},
                                     {"ﾐ", "\xD0"}, {"ｷ", "\xB7"},
                                     {"手", "\x8E\xE8"}, {"で", "\x82\xC5"}, {"説", "\x90\xE0"},
                                     {"明", "\x96\xBE"}};
    static const pair* find(std::string_view text, bool by_utf8) {
        for (const auto& p : table)
            if (text == (by_utf8 ? p.utf8 : p.bytes)) return &p;
        return nullptr;
    }
    // Whether all of `bytes` is text; its UTF-8 into `out`, U+FFFD for a
    // byte that is none.
    static bool walk(std::string_view bytes, std::string* out) {
        bool text = true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i]) < 0x80) {
                if (out) *out += bytes[i];
            } else if (const auto* found = find(bytes.substr(i, 2), false)) {
                if (out) *out += found->utf8;
                ++i;
            } else if (const auto* single = find(bytes.substr(i, 1), false)) {
                if (out) *out += single->utf8;
            } else {
                text = false;
                if (out) *out += "\xEF\xBF\xBD";
            }
        }
        return text;
    }
};

class fake_view final : public mivo::setup::install_view {
public:
    std::set<std::string> folders, with_excel;
    bool is_folder(const std::string& path) const override { return folders.count(path) > 0; }
    bool holds_excel(const std::string& folder) const override { return with_excel.count(folder) > 0; }
};

const std::string bom = "\xEF\xBB\xBF";
const char* const office = "C:\\Office16";
const char* const moved = "C:\\Program Files\\Microsoft Office\\root\\Office16";
const char* const work = "D:\\WORK";
const char* const path = "C:\\Program Files\\mivo_xls\\dir_data.txt";

std::string cp932(const std::string& utf8) { return *fake_932().written(utf8); }
std::string utf16le(const std::string& utf8) { return mivo::utf16_bytes(utf8, false); }
std::string utf16be(const std::string& utf8) { return mivo::utf16_bytes(utf8, true); }

// A file an administrator edited: a Japanese first line, a fourth line.
std::string edited(const std::string& excel, const std::string& data) {
    return "手で説明\r\n" + excel + "\r\n" + data + "\r\n4th line, kept\r\n";
}

std::string fresh(const std::string& excel, const std::string& data) {
    return bom + "sample\r\n" + excel + "\r\n" + data + "\r\n";
}

struct decision_case {
    const char* name;
    std::string excel_property, data_property;
    std::optional<std::string> site, old;
    bool registered = false;  // App Paths names `moved`
    std::optional<std::string> written;  // nothing: left as it is
    line_source excel_from = line_source::file, data_from = line_source::file;
    std::vector<std::string> log;  // lines the log holds, each in part
    const char* failure = nullptr;  // the message, in part: the install fails
    const char* app_paths = nullptr;  // App Paths' folder when not `moved`
    bool long_paths = false;          // the launcher runs with long paths here
};

// A whole folder `units` long, in names of 150 or fewer.
std::string long_folder(const std::string& root, std::size_t units) {
    std::string path = root;
    while (path.size() + 151 < units) path += std::string(150, 'a') + "\\";
    return path + std::string(units - path.size(), 'b');
}

std::vector<decision_case> cases() {
    const std::string old_cp = cp932(edited(office, work));
    static const std::string excel_300 = long_folder("C:\\", 300), data_259 = long_folder("D:\\", 259);
    return {
        {"an EXCELDIR too long for MAX_PATH fails, giving the limit and its length", excel_300, work, {}, {},
         false, {}, line_source::file, line_source::file,
         {"refused: EXCELDIR is 300 UTF-16 units long; Excel's folder can be 249 at most on this computer (long "
          "paths off)"},
         "」は 300 文字です。このコンピューターでは、長いパスが有効でないため、MAX_PATH（excel.exe のパスで 259 "
         "文字）により、Excel のフォルダーは 249 文字までです。"},
        {"an EXCELDIR of 300 is written where long paths are on", excel_300, work, {}, {}, false,
         fresh(excel_300, work), line_source::property, line_source::property,
         {"warning: " + excel_300 + " is no folder here (yet)"}, nullptr, nullptr, true},
        {"a site file's DATADIR of 259 fails, naming its line", "", "", "s\r\n\r\n" + data_259 + "\r\n", old_cp,
         true, {}, line_source::file, line_source::file,
         {"refused: line 3 of the site file is 259 UTF-16 units long; a folder Excel is started in can be 258"},
         "パッケージと同じフォルダーの \\\\share\\mivo_xls-site.txt の 3 行目 の値「D:\\aaaa", nullptr, true},
        {"a fresh install fails on an App Paths folder too long for the launcher", "", work, {}, {}, true, {},
         line_source::file, line_source::file,
         {"refused: App Paths (64-bit), default value is 300 UTF-16 units long"}, "App Paths の値「C:\\aaa",
         excel_300.c_str()},
        {"a fresh install fails on an App Paths folder that is not whole", "", work, {}, {}, true, {},
         line_source::file, line_source::file, {}, "App Paths の値「Office」はフォルダーの完全なパスではありません。",
         "Office"},
        {"bytes that are no UTF-8 in a site file marked UTF-8 fail, naming the line and the character", "", "",
         bom + "s\r\n\r\nD:\\a\xFF\r\n", {}, true, {}, line_source::file, line_source::file,
         {"refused: line 3 of the site file: character 5 is a byte that is no UTF-8 (0xFF)"},
         "パッケージと同じフォルダーの \\\\share\\mivo_xls-site.txt の 3 行目 の値の 5 文字目に、UTF-8 ではないバイト（0xFF）があります。"},
        {"a code page file that must become UTF-8 fails on a byte that is no text of it", "", "C:\\Café", {},
         old_cp + "x\xA0y\r\n", true, {}, line_source::file, line_source::file,
         {"refused: line 5 of " + std::string(path) + ": character 2 is no text of code page 932, and code page 932 "
          "cannot write C:\\Café (DATADIR): the file would be rewritten as UTF-8 with a byte order mark; left as it is"},
         "インストール先の C:\\Program Files\\mivo_xls\\dir_data.txt の 5 行目の 2 文字目は、コード ページ 932 "
         "の文字ではありません。"},
        {"a character of two bytes cut short counts as the character it starts", "", "C:\\Café", {},
         cp932("手で説明\r\nC:\\Office16\r\nD:\\W\r\nデタ") + "\x83\r\n", true, {}, line_source::file,
         line_source::file, {}, "の 4 行目の 3 文字目は、コード ページ 932 の文字ではありません。"},
        {"fresh install, both properties", office, work, {}, {}, true, fresh(office, work),
         line_source::property, line_source::property, {}},
        {"fresh install, App Paths", "", work, {}, {}, true, fresh(moved, work), line_source::app_paths,
         line_source::property, {"Excel folder from App Paths (64-bit), default value: " + std::string(moved)}},
        {"fresh install, nothing found: the sample", "", "", {}, {}, false,
         fresh("C:\\sample\\Office16", "C:\\sample\\work"), line_source::sample, line_source::sample,
         {"Excel folder from the sample (App Paths names no excel.exe): C:\\sample\\Office16",
          "data folder from the sample: C:\\sample\\work"}},
        {"reinstall, no properties: kept", "", "", {}, old_cp, true, {}, line_source::file, line_source::file,
         {"kept " + std::string(path) + " as it is: no folder given"}},
        {"reinstall, DATADIR: only line 3", "", "E:\\NEW", {}, old_cp, true,
         cp932(edited(office, "E:\\NEW")), line_source::file, line_source::property,
         {"changing only the lines given in "}},
        {"reinstall, EXCELDIR: only line 2", moved, "", {}, old_cp, false,
         cp932(edited(moved, work)), line_source::property, line_source::file, {}},
        {"a Japanese DATADIR into a code page 932 file: code page 932", "", "D:\\データ", {}, old_cp, true,
         cp932(edited(office, "D:\\データ")), line_source::file, line_source::property,
         {"changing only the lines given in "}},
        {"an ASCII file without a mark is the code page's", "", "D:\\データ", {},
         "x\r\nC:\\Office16\r\nD:\\W\r\n", true, cp932("x\r\nC:\\Office16\r\nD:\\データ\r\n"),
         line_source::file, line_source::property, {}},
        {"C:\\Café into a code page 932 file: all of it UTF-8 with a mark", "", "C:\\Café", {}, old_cp, true,
         bom + edited(office, "C:\\Café"), line_source::file, line_source::property,
         {"rewriting " + std::string(path) + " as UTF-8 with a byte order mark, the text of its other "
          "lines kept: code page 932 cannot write C:\\Café (DATADIR)"}},
        {"a character past the basic plane into a code page 932 file", "D:\\\xF0\xA0\xAE\xB7", "", {},
         cp932(edited(office, "D:\\データ")) + "\x1A" "\x83\x66", false,
         bom + edited("D:\\\xF0\xA0\xAE\xB7", "D:\\データ") + "\x1A" "\x83\x66", line_source::property,
         line_source::file, {"code page 932 cannot write D:\\\xF0\xA0\xAE\xB7 (EXCELDIR)"}},
        {"into a UTF-8 file with a mark", "", "D:\\データ", {}, bom + edited(office, "D:\\é"), true,
         bom + edited(office, "D:\\データ"), line_source::file, line_source::property, {}},
        {"into a UTF-8 file without a mark", "", "D:\\データ", {}, edited(office, "D:\\é"), true,
         edited(office, "D:\\データ"), line_source::file, line_source::property, {}},
        {"into a UTF-16 file", "", "C:\\Café", {}, utf16le("\xEF\xBB\xBF" + edited(office, work)), true,
         utf16le("\xEF\xBB\xBF" + edited(office, "C:\\Café")), line_source::file, line_source::property, {}},
        {"into a UTF-16 big-endian file", "", "D:\\データ", {}, utf16be("\xEF\xBB\xBF" + edited(office, work)), true,
         utf16be("\xEF\xBB\xBF" + edited(office, "D:\\データ")), line_source::file, line_source::property, {}},
        {"a site line the code page cannot write: UTF-8 with a mark", "", "", "s\r\n\r\nC:\\Café\r\n", old_cp,
         true, bom + edited(office, "C:\\Café"), line_source::file, line_source::site_file,
         {"code page 932 cannot write C:\\Café (line 3 of the site file)"}},
        {"code page bytes that read as UTF-8 make all of it UTF-8 with a mark", "", "D:\\ﾐｷ", {},
         "x\r\nC:\\Office16\r\nD:\\W\r\n", true, bom + "x\r\nC:\\Office16\r\nD:\\ﾐｷ\r\n", line_source::file,
         line_source::property, {"rewriting " + std::string(path) + " as UTF-8 with a byte order mark, the text of its "
                            "other lines kept: the lines given in its own encoding would not read back as given"}},
        {"Excel moved to a folder the code page cannot write: UTF-8 with a mark, App Paths named", "", "", {},
         cp932(edited("C:\\Office15", work)), true, bom + edited("C:\\Café", work), line_source::app_paths, line_source::file,
         {"code page 932 cannot write C:\\Café (App Paths (64-bit), default value)"}, nullptr, "C:\\Café"},
        {"Excel moved to a folder App Paths names that cannot be right fails, naming App Paths", "", "", {},
         cp932(edited("C:\\Office15", work)), true, {}, line_source::file, line_source::file, {},
         "App Paths の値「Office」はフォルダーの完全なパスではありません。", "Office"},
        {"a kept value the code page cannot give back fails, naming the cause", "C:\\Café", "", {},
         cp932("x\r\nC:\\デ\r\n") + "D:\\é\r\n", true, {}, line_source::file, line_source::file, {},
         "の 3 行目の 4 文字目は、コード ページ 932 の文字ではありません。"},
        {"the site file gives both lines", "", "", "site\r\n" + std::string(moved) + "\r\nE:\\SITE\r\n", {},
         true, fresh(moved, "E:\\SITE"), line_source::site_file, line_source::site_file,
         {"line 2 from the site file \\\\share\\mivo_xls-site.txt: " + std::string(moved),
          "line 3 from the site file \\\\share\\mivo_xls-site.txt: E:\\SITE"}},
        {"a property wins over the site file", "", work, "site\r\n" + std::string(office) + "\r\nE:\\SITE\r\n",
         {}, false, fresh(office, work), line_source::site_file, line_source::property, {}},
        {"an empty site line gives nothing", "", "", "site\r\n\r\nE:\\SITE\r\n", {}, true,
         fresh(moved, "E:\\SITE"), line_source::app_paths, line_source::site_file, {}},
        {"an upgrade takes the site file's lines into the file there", "", "",
         "site\r\n" + std::string(office) + "\r\nE:\\SITE\r\n", old_cp, true, cp932(edited(office, "E:\\SITE")),
         line_source::site_file, line_source::site_file, {}},
        {"a site file without three values fails", "", "", "site\r\nC:\\x\r\n", {}, true, {}, line_source::file,
         line_source::file, {}, "パッケージと同じフォルダーの \\\\share\\mivo_xls-site.txt を設定として読めません"},
        {"Excel moved: App Paths' folder for line 2", "", "", {}, cp932(edited("C:\\Office15", work)), true,
         cp932(edited(moved, work)), line_source::app_paths, line_source::file,
         {"line 2 of " + std::string(path) + " (C:\\Office15) holds no excel.exe: Excel folder from "
          "App Paths (64-bit), default value: " + moved}},
        {"Excel moved, and DATADIR given", "", "E:\\NEW", {}, cp932(edited("C:\\Office15", work)), true,
         cp932(edited(moved, "E:\\NEW")), line_source::app_paths, line_source::property, {}},
        {"Excel moved, App Paths names none: kept, with a warning", "", "", {},
         cp932(edited("C:\\Office15", work)), false, {}, line_source::file, line_source::file,
         {"warning: line 2 of " + std::string(path) + " (C:\\Office15) holds no excel.exe, and App Paths "
          "names no folder that does; kept"}},
        {"an EXCELDIR without excel.exe is written as given, with a warning", work, "", {}, old_cp, true,
         cp932(edited(work, work)), line_source::property, line_source::file,
         {"warning: D:\\WORK holds no excel.exe; written as given"}},
        {"a folder not there yet is written with a warning", "", "E:\\not-yet", {}, {}, false,
         fresh("C:\\sample\\Office16", "E:\\not-yet"), line_source::sample, line_source::property,
         {"warning: E:\\not-yet is no folder here (yet); written as given"}},
        {"an unreadable file with one property fails", "", work, {}, std::string("only one line\r\n"), true,
         {}, line_source::file, line_source::file, {},
         "インストール先の C:\\Program Files\\mivo_xls\\dir_data.txt を設定として読めません（3 つの値がありません）。"},
        {"an unreadable file, no property, fails", "", "", {}, std::string("only one line\r\n"), true, {},
         line_source::file, line_source::file, {}, "（3 つの値がありません）"},
        {"an unreadable file with both properties is written anew", office, work, {},
         std::string("only one line\r\n"), true, fresh(office, work), line_source::property, line_source::property,
         {"writing " + std::string(path) + " anew: it cannot be read as settings, and both folders are given"}},
        {"a relative DATADIR fails", office, "work\\data", {}, {}, true, {}, line_source::file, line_source::file, {},
         "DATADIR の値「work\\data」はフォルダーの完全なパスではありません。"},
        {"a site line no line can hold fails, naming it", "", "", "s\r\nC:\\x\r\nD:\\a\"b\r\n", {}, true, {},
         line_source::file, line_source::file, {"line 2 from the site file \\\\share\\mivo_xls-site.txt: C:\\x"},
         "パッケージと同じフォルダーの \\\\share\\mivo_xls-site.txt の 3 行目 の値「D:\\a\"b」には二重引用符"},
    };
}

TEST(SettingsDecision, TakesEachLineFromItsSourceAndWritesInTheFilesEncoding) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        fake_view view;
        view.folders = {office, moved, work, "C:\\Office15", "E:\\NEW", "E:\\SITE", "D:\\データ", "C:\\Café",
                        "C:\\sample\\Office16", "C:\\sample\\work", "D:\\\xF0\xA0\xAE\xB7", "D:\\ﾐｷ", "C:\\x"};
        view.with_excel = {office, moved, "C:\\sample\\Office16", "D:\\\xF0\xA0\xAE\xB7", "Office", "C:\\Café", "C:\\x"};
        mivo::setup::settings_inputs in;
        in.path = path;
        in.excel_property = c.excel_property;
        in.data_property = c.data_property;
        in.site_path = "\\\\share\\mivo_xls-site.txt";
        in.site_bytes = c.site;
        in.old_bytes = c.old;
        if (c.registered)
            in.app_paths = mivo::setup::registered_excel{c.app_paths ? c.app_paths : moved,
                                                         "App Paths (64-bit), default value"};
        in.sample_description = "sample";
        in.sample = {"C:\\sample\\Office16", "C:\\sample\\work"};
        in.long_paths = c.long_paths;
        fake_932 code_page;
        std::vector<std::string> lines;
        try {
            auto decision = mivo::setup::decide_settings(in, view, code_page, lines);
            EXPECT_EQ(c.failure, nullptr) << "no failure";
            EXPECT_EQ(decision.new_bytes, c.written);
            EXPECT_EQ(decision.excel_from, c.excel_from);
            EXPECT_EQ(decision.data_from, c.data_from);
        } catch (const mivo::Failure& failure) {
            ASSERT_NE(c.failure, nullptr) << failure.description;
            EXPECT_EQ(failure.code, 1603);
            EXPECT_NE(failure.description.find(c.failure), std::string::npos) << failure.description;
        }
        std::string log;
        for (const auto& line : lines) log += line + "\n";
        for (const auto& line : c.log) EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
        // Without a warning looked for, there is none.
        bool warned = false;
        for (const auto& line : c.log) warned = warned || line.rfind("warning:", 0) == 0;
        if (!warned) {
            EXPECT_EQ(log.find("warning:"), std::string::npos) << log;
        }
    }
}

TEST(UnconvertibleLine, NamesTheLineAndCharacterThatCannotBecomeUtf8) {
    using mivo::text_encoding;
    struct line_case {
        std::string text;
        text_encoding encoding;
        std::optional<std::pair<std::size_t, std::size_t>> at;  // line, character
    };
    const line_case cases[] = {
        {"a\r\nb\r\n", text_encoding::utf8, std::nullopt},
        {"", text_encoding::utf8, std::nullopt},
        {"a\r\nb\xFF\r\n", text_encoding::utf8, std::pair{2u, 2u}},
        {"\xE3\x81\x82\xFF", text_encoding::utf8, std::pair{1u, 2u}},
        {"a\nb\nc\n\xC0\xAF", text_encoding::utf8, std::pair{4u, 1u}},
        {cp932("デタ\r\n"), text_encoding::code_page, std::nullopt},
        {"x\r\n" + cp932("デ") + "\xA0", text_encoding::code_page, std::pair{2u, 2u}},
        {"\x83", text_encoding::code_page, std::pair{1u, 1u}},
        {"\xD0\xB7\xA0", text_encoding::code_page, std::pair{1u, 3u}},  // ﾐｷ, one byte each
        {cp932("デタデタデタ") + "\x83\r\n", text_encoding::code_page, std::pair{1u, 7u}},
        {"\xA0" + cp932("デタ"), text_encoding::code_page, std::pair{1u, 1u}},
    };
    fake_932 code_page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto at = mivo::setup::unconvertible_line(c.text, c.encoding, code_page);
        ASSERT_EQ(at.has_value(), c.at.has_value());
        if (at) {
            EXPECT_EQ(at->line, c.at->first);
            EXPECT_EQ(at->character, c.at->second);
        }
    }
}

}  // namespace
