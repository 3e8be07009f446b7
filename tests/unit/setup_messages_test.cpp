// What the installer says of the values administrators give it: the
// choice REMOVESETTINGS makes, why a site file cannot be read, a name too
// long for ntdll's calls, and the check before an uninstall deletes
// dir_data.txt.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/failure.h"
#include "install_folder_fake.h"
#include "setup/entry_guard.h"
#include "setup/nt_name.h"
#include "setup/removal_choice.h"
#include "setup/site_file.h"

namespace {

using mivo::Failure;
using mivo::testing::failure_of;
using mivo::setup::settings_removal;
namespace error = mivo::testing::error;

// A code page that reads ASCII only.
class ascii_page final : public mivo::ansi_code_page {
public:
    unsigned number() const override { return 20127; }
    bool is_text(std::string_view bytes) const override {
        // Where char is signed, a byte such as 0xE3 is a negative number, so without the cast it
        // would compare below 0x80 and pass as ASCII.
        for (char c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    }
    std::string to_utf8(std::string_view bytes) const override { return std::string(bytes); }
    std::optional<std::string> written(std::string_view utf8) const override { return std::string(utf8); }
};

TEST(RemovalChoice, TakesWhatInstallerUsersWriteAndRefusesTheRest) {
    // Letter case makes no difference to the words, and the empty string means keep: a property
    // that was not given leaves dir_data.txt in place.
    const struct {
        const char* value;
        settings_removal choice;
    } taken[] = {
        {"", settings_removal::keep},     {"1", settings_removal::remove},   {"yes", settings_removal::remove},
        {"YES", settings_removal::remove}, {"Yes", settings_removal::remove}, {"true", settings_removal::remove},
        {"TRUE", settings_removal::remove}, {"tRuE", settings_removal::remove}, {"0", settings_removal::keep},
        {"no", settings_removal::keep},   {"NO", settings_removal::keep},     {"false", settings_removal::keep},
        {"False", settings_removal::keep}, {"FALSE", settings_removal::keep},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(mivo::setup::removal_asked(c.value), c.choice);
    }
    // Near misses are refused rather than trimmed or completed: a prefix such as "ye", one letter
    // more, a blank on either side, "01". The Cyrillic letter shows that the comparison goes by
    // bytes and not by looks, and "yes\x01" that a control character is not stripped first.
    for (const char* value : {"2", "y", "ye", "yess", "tru", "truee", "on", "off", " 1", "1 ", "01", "n", "fals",
                              "no.", "nо" /* Cyrillic o */, "はい", "[1]", "yes\x01"}) {
        SCOPED_TRACE(value);
        Failure failure = failure_of([&] { mivo::setup::removal_asked(value); });
        EXPECT_EQ(failure.code, 1603);
        EXPECT_EQ(failure.description,
                  "REMOVESETTINGS の値「" + std::string(value) +
                      "」は使えません。dir_data.txt も削除するときは REMOVESETTINGS=1（yes、true でも同じ）、"
                      "残すときは REMOVESETTINGS=0 を付けるか、何も付けないでください。"
                      "アンインストールは中止しました。何も削除していません。");
    }
}

TEST(SiteFile, SaysWhichLineIsMissingOrTooLong) {
    const std::string what = "1 行目に説明、2 行目に excel.exe のあるフォルダー、3 行目に mivo.xls のあるフォルダーを書いてください。";
    const std::string long_value(32768, 'a');
    const struct {
        std::string bytes;
        std::string cause;  // empty: readable
    } cases[] = {
        {"", "ファイルが空です（0 バイト）。" + what},
        {"\x1A\r\nsite\r\nC:\\Office\r\nD:\\WORK\r\n", "値が 1 つもありません。ファイルの途中に Ctrl-Z（1A、ファイルの終わりの印）があり、その先は読みません。" + what},
        {"\xEF\xBB\xBF", "値が 1 つもありません（行がありません）。" + what},
        {"site\r\n", "2 行目と 3 行目がありません（1 行だけです）。" + what},
        {"site", "2 行目と 3 行目がありません（1 行だけです）。" + what},
        {"site\r\nC:\\Office\r\n", "3 行目がありません（2 行だけです）。" + what},
        {"site\r\nC:\\Office\x1A\r\nD:\\WORK\r\n", "3 行目がありません。ファイルの途中に Ctrl-Z（1A、ファイルの終わりの印）があり、その先は読みません。" + what},
        {"s\x1A\r\nC:\\Office\r\n", "2 行目と 3 行目がありません。ファイルの途中に Ctrl-Z（1A、ファイルの終わりの印）があり、その先は読みません。" + what},
        // UTF-16 has no end mark: 1A is a character there.
        {std::string("\xFF\xFEs\0\x1A\0", 6), "2 行目と 3 行目がありません（1 行だけです）。" + what},
        {"site\r\n" + long_value + "\r\nD:\\WORK\r\n", "2 行目が長すぎます（32767 文字を超えています）。" + what},
        {"site\r\nC:\\Office\r\n" + long_value + "\r\n", "3 行目が長すぎます（32767 文字を超えています）。" + what},
        {long_value + "\r\nC:\\Office\r\nD:\\WORK\r\n", ""},
        {"site\r\nC:\\Office\r\nD:\\WORK", ""},
        {"site\r\n\r\n\r\n", ""},
        {"\r\n\r\n  \r\n", ""},
        {"site\r\nC:\\Office\r\nD:\\WORK\r\nmore\r\nlines\r\n", ""},
    };
    ascii_page page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(mivo::setup::unreadable_settings_cause(c.bytes, page), c.cause);
    }
}

// The length is a count of bytes held in 16 bits, two for each UTF-16 unit. 32767 units make 65534
// bytes and fit; 32768 would make 65536, which cut to 16 bits is 0, and 65535 would make 131070,
// which becomes 65534. A wrapped length looks usable but describes another name, so nothing is
// returned.
TEST(NtName, ALengthThatWouldWrapIsRefused) {
    const struct {
        // The last row is the largest count whose double still fits std::size_t; the low 16 bits
        // of that double are 65534 again, so the limit has to be tested before narrowing.
        std::size_t units;
        std::optional<std::uint16_t> length;
    } cases[] = {
        {0, 0}, {1, 2}, {255, 510}, {32766, 65532}, {32767, 65534}, {32768, std::nullopt},
        {32769, std::nullopt}, {65535, std::nullopt}, {65536, std::nullopt}, {std::size_t(-1) / 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(mivo::setup::unicode_string_length(c.units), c.length);
    }
}

const std::wstring install = L"C:\\Program Files\\mivo_xls";
const std::wstring settings = install + L"\\dir_data.txt";

TEST(RemovalCheck, SaysWhatWouldStopTheDeleteAndDeletesNothing) {
    const std::string path = "C:\\Program Files\\mivo_xls\\dir_data.txt";
    const std::string held = "はほかのプログラム（エディター、バックアップ、ウイルス対策など）が開いているので削除できません。"
                             "そのプログラムを閉じてから、もう一度実行してください";
    const struct {
        const char* what;
        std::function<void(mivo::testing::fake_install_folder&)> change;
        int code;            // 0: no failure
        std::string message;
    } cases[] = {
        {"a plain file", [](auto&) {}, 0, ""},
        {"no file", [](auto& f) { f.nodes.erase(settings); }, 0, ""},
        {"no folder", [](auto& f) { f.nodes.clear(); }, 0, ""},
        {"held, sharing", [](auto& f) { f.errors["open"] = {error::sharing_violation}; }, 32,
         path + " " + held + "（エラー 32）"},
        {"held, locked", [](auto& f) { f.errors["open"] = {33}; }, 33, path + " " + held + "（エラー 33）"},
        {"access denied", [](auto& f) { f.errors["open"] = {error::access_denied}; }, 5,
         path + " を削除できません（エラー 5）"},
        {"a link", [](auto& f) { f.nodes.at(settings).reparse_point = true; }, 4393,
         path + " はリンク（再解析ポイント）です。削除しません（エラー 4393）"},
        {"hard links", [](auto& f) { f.nodes.at(settings).links = 2; }, 4393,
         path + " はほかの名前（ハードリンク）も持つファイルです。削除しません（エラー 4393）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mivo::testing::fake_install_folder folder;
        folder.add_file(settings, "old");
        c.change(folder);
        // Counted after the change, since the rows for no file and no folder take nodes away
        // themselves; a difference found later can then come from the check alone.
        auto before = folder.nodes.size();
        // When nothing is thrown the result has code 0 and an empty text, which the first three
        // rows expect. A file or folder that is not there therefore passes the check: there is
        // nothing left to delete.
        Failure failure = failure_of([&] { mivo::setup::check_removable(folder, settings); });
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.description, c.message);
        EXPECT_EQ(folder.nodes.size(), before) << "nothing deleted";
        // This has to hold after the failing rows as well, so the check must let go of whatever it
        // took before it throws.
        EXPECT_FALSE(folder.holds_anything());
    }
    // What it lets through, remove_file deletes.
    mivo::testing::fake_install_folder folder;
    folder.add_file(settings, "old");
    mivo::setup::check_removable(folder, settings);
    mivo::setup::remove_file(folder, settings);
    EXPECT_EQ(folder.nodes.count(settings), 0u);
}

// The names of what is below `folder` that the steps made (".tmp"), and
// which the message names.
std::vector<std::wstring> made_below(const mivo::testing::fake_install_folder& folder, const std::wstring& under) {
    std::vector<std::wstring> found;
    // The size is tested first because compare throws when its start lies past the end, and size()
    // - 4 wraps to a huge number for a path shorter than four.
    for (const auto& path : folder.below(under))
        if (path.size() > 4 && path.compare(path.size() - 4, 4, L".tmp") == 0) found.push_back(path);
    return found;
}

TEST(Deletes, AFileTheStepsMadeAndCouldNotDeleteIsNamedInTheMessage) {
    const std::string left = " は削除できずに残りました（エラー 5）。手で削除してください";
    const struct {
        const char* what;
        bool replacing;
        std::map<std::string, std::deque<std::uint32_t>> errors;
        std::string lead;  // what the message says first, after the path it names
        std::string code;  // the step's own error, last
    } cases[] = {
        {"the write fails", true, {{"write", {112}}, {"remove", {5}}}, " に書き込めません。", "（エラー 112）"},
        {"the new file's rename fails", false, {{"rename", {87}}, {"remove", {5}}}, " を置き換えられません。",
         "（エラー 87）"},
        {"the rename over the old file fails", true, {{"rename", {87}}, {"remove", {5}}},
         " を置き換えられません。元のファイルはそのままです。", "（エラー 87）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mivo::testing::fake_install_folder folder;
        // An old file makes the step a replacement. With the folder alone the rename has nothing
        // to overwrite, and the expected text leaves out the sentence saying that the original is
        // unchanged.
        if (c.replacing)
            folder.add_file(settings, "old");
        else
            folder.add_folder(install);
        folder.errors = c.errors;
        Failure failure = failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); });
        auto made = made_below(folder, install);
        ASSERT_EQ(made.size(), 1u) << "the new file is left";
        std::string temporary(made[0].begin(), made[0].end());
        // A failed write is about the temporary file, so the message opens with that path; a
        // failed rename is about dir_data.txt. Either way the leftover file is named next with the
        // 5 of its failed delete, and the step's own code, such as 112, comes last.
        std::string named = c.lead.find("に書き込めません") != std::string::npos
                                ? temporary
                                : "C:\\Program Files\\mivo_xls\\dir_data.txt";
        EXPECT_EQ(failure.description, named + c.lead + temporary + left + c.code);
        if (c.replacing) {
            EXPECT_EQ(folder.nodes.at(settings).bytes, "old");
        }
        EXPECT_FALSE(folder.holds_anything());
    }
    // A folder made to see whether one can be made, and left.
    mivo::testing::fake_install_folder above;
    // The install folder itself is not there, so the check has to try things out in the folder
    // above. What it makes for the trial ends in .tmp too, which is how made_below finds it.
    above.add_folder(L"C:\\Program Files");
    above.errors["remove"] = {5};
    Failure failure = failure_of([&] { mivo::setup::check_writable(above, install); });
    auto made = made_below(above, L"C:\\Program Files");
    ASSERT_EQ(made.size(), 1u);
    // Here the delete is the step that failed, so its 5 is the Failure's code; in the rows above
    // it was a side note to another error.
    EXPECT_EQ(failure.code, 5);
    EXPECT_EQ(failure.description, std::string(made[0].begin(), made[0].end()) +
                                       " （書き込めるか確かめるために作ったフォルダー）を削除できません（エラー 5）");
}

// A Failure's own code does not become the status: 5 ends as the 1603 handed in, with its
// description reported. The exception is 1602, Windows Installer's code for a cancel by the user,
// which stays the status and reports nothing. Exceptions of other types get a text of their own,
// down to a thrown int.
TEST(EntryGuard, EveryExceptionIsReportedAndEndsTheActionWithItsStatus) {
    const struct {
        const char* what;
        std::function<void()> work;
        unsigned status;
        std::vector<std::string> reported;
    } cases[] = {
        {"done", [] {}, 0, {}},
        {"a Failure", [] { throw Failure{5, "C:\\x を開けません（エラー 5）"}; }, 1603,
         {"C:\\x を開けません（エラー 5）"}},
        {"a cancel", [] { throw Failure{1602, "キャンセルされました。"}; }, 1602, {}},
        {"no memory", [] { throw std::bad_alloc(); }, 1603,
         {"メモリーが足りません。ほかのプログラムを閉じてから、もう一度実行してください。"}},
        {"a standard exception", [] { throw std::length_error("basic_string::_M_create"); }, 1603,
         {"予期しないエラーです（basic_string::_M_create）。"}},
        {"anything else", [] { throw 42; }, 1603, {"予期しないエラーです。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole list also shows that a failure is reported once, and success and a
        // cancel not at all.
        std::vector<std::string> reported;
        unsigned status = mivo::setup::guarded(1603, c.work, [&](const std::string& text) { reported.push_back(text); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reported, c.reported);
    }
}

}  // namespace
