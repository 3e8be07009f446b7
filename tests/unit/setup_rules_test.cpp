// The installer's decisions that need no installer: whether standard users
// can change a site file or its folder, how a failed replacement of
// dir_data.txt ends, and which given folders are refused.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/folder_rules.h"
#include "setup/replace_steps.h"
#include "setup/site_trust.h"

namespace {

using mivo::setup::Access_entry;
using mivo::setup::place;
using mivo::setup::Replace_outcome;
using mivo::setup::Security_view;

using kind = Access_entry::kind;

constexpr const char* administrators = "S-1-5-32-544";
constexpr const char* system_account = "S-1-5-18";
constexpr const char* users = "S-1-5-32-545";
constexpr const char* everyone = "S-1-1-0";
constexpr const char* authenticated = "S-1-5-11";
constexpr const char* interactive = "S-1-5-4";
constexpr const char* domain_users = "S-1-5-21-1004336348-1177238915-682003330-513";
constexpr const char* domain_admins = "S-1-5-21-1004336348-1177238915-682003330-512";
constexpr const char* a_user = "S-1-5-21-1004336348-1177238915-682003330-1107";
constexpr const char* creator_owner = "S-1-3-0";

// Rights as Windows writes them in a folder's or file's entries.
constexpr std::uint32_t full_control = 0x001F01FF;
constexpr std::uint32_t read_execute = 0x001200A9;
constexpr std::uint32_t modify = 0x001301BF;
constexpr std::uint32_t write_data = 0x0002;    // FILE_WRITE_DATA, FILE_ADD_FILE
constexpr std::uint32_t append_data = 0x0004;   // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t delete_child = 0x0040;  // FILE_DELETE_CHILD
constexpr std::uint32_t delete_right = 0x00010000;
constexpr std::uint32_t write_dac = 0x00040000;
constexpr std::uint32_t write_owner = 0x00080000;
constexpr std::uint32_t generic_write = 0x40000000;
constexpr std::uint32_t generic_all = 0x10000000;
constexpr std::uint32_t write_attributes = 0x0100;  // changes no content
constexpr std::uint32_t write_ea = 0x0010;          // nor this
constexpr std::uint8_t inherit_only = 0x08;
constexpr std::uint8_t inherited = 0x10;

Access_entry allow(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) {
    return {kind::allow, flags, mask, sid};
}

// Program Files as Windows sets it up: administrators and the system change
// it, users read.
std::vector<Access_entry> program_files() {
    return {allow(system_account, full_control), allow(administrators, full_control),
            allow(users, read_execute), allow(creator_owner, generic_all, inherit_only | 0x03)};
}

struct Trust_case {
    const char* name;
    Security_view view;
    bool writable;
    const char* reason_holds;  // a part of the reason given, when writable
};

TEST(SiteTrust, StandardUsersMayChangeNothingAFileOrFolderGuards) {
    auto with = [](std::vector<Access_entry> extra) {
        auto entries = program_files();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    const Trust_case cases[] = {
        {"administrators and the system only", {true, program_files(), administrators}, false, ""},
        {"owned by one administrator", {true, program_files(), a_user}, false, ""},
        {"inherited read for users", {true, {allow(users, read_execute, inherited)}, system_account}, false, ""},
        {"no access list", {false, {}, administrators}, true, "no access control list"},
        {"an empty access list", {true, {}, administrators}, false, ""},
        {"Users may write", {true, with({allow(users, write_data)}), administrators}, true, "Users (S-1-5-32-545)"},
        {"Users may append", {true, with({allow(users, append_data)}), administrators}, true, "0x00000004"},
        {"Users may delete children", {true, with({allow(users, delete_child)}), administrators}, true, "Users"},
        {"Users may delete", {true, with({allow(users, delete_right)}), administrators}, true, "Users"},
        {"Users may change permissions", {true, with({allow(users, write_dac)}), administrators}, true, "Users"},
        {"Users may take ownership", {true, with({allow(users, write_owner)}), administrators}, true, "Users"},
        {"Users generic write", {true, with({allow(users, generic_write)}), administrators}, true, "Users"},
        {"Users generic all", {true, with({allow(users, generic_all)}), administrators}, true, "Users"},
        {"Users modify, inherited", {true, with({allow(users, modify, inherited)}), administrators}, true, "Users"},
        {"Everyone full control", {true, with({allow(everyone, full_control)}), administrators}, true, "Everyone (S-1-1-0)"},
        {"Authenticated Users modify", {true, with({allow(authenticated, modify)}), administrators}, true, "Authenticated Users"},
        {"INTERACTIVE write", {true, with({allow(interactive, write_data)}), administrators}, true, "INTERACTIVE"},
        {"Domain Users write", {true, with({allow(domain_users, write_data)}), administrators}, true, "Domain Users"},
        {"Guests write", {true, with({allow("S-1-5-32-546", write_data)}), administrators}, true, "Guests"},
        {"Domain Admins full control", {true, with({allow(domain_admins, full_control)}), administrators}, false, ""},
        {"one user full control", {true, with({allow(a_user, full_control)}), administrators}, false, ""},
        {"Users write attributes and extended attributes only",
         {true, with({allow(users, write_attributes | write_ea)}), administrators}, false, ""},
        {"Users write for children only",
         {true, with({allow(users, modify, inherit_only | 0x03)}), administrators}, false, ""},
        {"Users write, inherit-only with nothing to pass to",
         {true, with({allow(users, write_data, inherit_only)}), administrators}, false, ""},
        {"Users modify, for the folder and its children",
         {true, with({allow(users, modify, 0x03)}), administrators}, true, "Users"},
        {"Users write, for the folder and its files",
         {true, with({allow(users, write_data, 0x01)}), administrators}, true, "Users"},
        {"a deny for Everyone does not hide an allow for Users",
         {true, {{kind::deny, 0, write_data, everyone}, allow(users, write_data)}, administrators}, true, "Users"},
        {"a deny entry alone", {true, {{kind::deny, 0, full_control, users}}, administrators}, false, ""},
        {"an unreadable allowing entry that writes",
         {true, with({{kind::other_allow, 0, write_data, ""}}), administrators}, true, "cannot read"},
        {"an unreadable allowing entry that reads",
         {true, with({{kind::other_allow, 0, read_execute, ""}}), administrators}, false, ""},
        {"owned by Users", {true, program_files(), users}, true, "owned by Users"},
        {"owned by Everyone", {true, program_files(), everyone}, true, "owned by Everyone"},
        {"owned by Domain Users", {true, program_files(), domain_users}, true, "owned by Domain Users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reason = mivo::setup::writable_by_standard_users(c.view);
        EXPECT_EQ(reason.has_value(), c.writable) << reason.value_or("");
        if (reason) {
            EXPECT_NE(reason->find(c.reason_holds), std::string::npos) << *reason;
        }
    }
    // A view filled in as the Windows side does, entries and owner only,
    // has an access list unless told otherwise.
    Security_view read;
    read.entries = program_files();
    read.owner = administrators;
    EXPECT_EQ(mivo::setup::writable_by_standard_users(read), std::nullopt);
}

TEST(SiteTrust, NamesTheGroupsStandardUsersBelongToAndNoOther) {
    const std::map<std::string, std::optional<std::string>> cases = {
        {"S-1-1-0", "Everyone"},
        {"S-1-5-11", "Authenticated Users"},
        {"S-1-5-4", "INTERACTIVE"},
        {"S-1-5-32-545", "Users"},
        {"S-1-5-32-546", "Guests"},
        {"S-1-5-7", "ANONYMOUS LOGON"},
        {"S-1-5-21-1-2-3-513", "Domain Users"},
        {"S-1-5-21-1-2-3-514", "Domain Guests"},
        {"S-1-5-21-1-2-3-512", std::nullopt},
        {"S-1-5-21-1-2-3-5130", std::nullopt},
        {"S-1-5-21-1-2-513", std::nullopt},       // not a domain account's form
        {"S-1-5-21-1-2-3-4-513", std::nullopt},
        {"S-1-5-21-1-x-3-513", std::nullopt},
        {"S-1-5-21-1-2-3-", std::nullopt},
        {"S-1-5-21-1-2-3-0513", "Domain Users"},
        {"S-1-5-21-1-2-3-18446744073709552129", std::nullopt},  // 2^64 + 513: too long a number
        {"S-1-5-21-1-2-3-4294967809", std::nullopt},            // 2^32 + 513: no wrap to 513
        {"S-1-5-32-544", std::nullopt},
        {"S-1-5-18", std::nullopt},
        {"S-1-5-32-5450", std::nullopt},
        {"S-1-1-00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [sid, group] : cases) {
        SCOPED_TRACE(sid);
        EXPECT_EQ(mivo::setup::standard_user_group(sid), group);
    }
}

// A folder played through: which of the three names exist, and the errors
// the steps give.
class fake_steps final : public mivo::setup::Replace_steps {
public:
    std::vector<std::uint32_t> replace_errors;  // one for each try; then success
    // What a failing replace leaves: the target gone (1176 without a
    // backup) or moved to the backup (1177).
    bool failure_removes_target = false;
    bool failure_moves_target_to_backup = false;
    std::map<place, std::uint32_t> move_errors;
    std::map<place, bool> present{{place::target, true}, {place::replacement, true}, {place::backup, false}};
    std::map<place, std::string> holds{{place::target, "old"}, {place::replacement, "new"}};
    int tries = 0, waits = 0;
    std::vector<place> removed;

    std::uint32_t replace() override {
        std::uint32_t error = tries < static_cast<int>(replace_errors.size()) ? replace_errors[tries] : 0;
        ++tries;
        if (error == 0) {
            put(place::backup, place::target);
            put(place::target, place::replacement);
        } else if (failure_moves_target_to_backup) {
            put(place::backup, place::target);
        } else if (failure_removes_target) {
            present[place::target] = false;
        }
        return error;
    }
    bool exists(place which) override { return present[which]; }
    std::uint32_t move(place from, place to) override {
        if (move_errors.count(from)) return move_errors[from];
        EXPECT_FALSE(present[to]);
        put(to, from);
        return 0;
    }
    void remove(place which) override {
        EXPECT_TRUE(present[which]);
        present[which] = false;
        removed.push_back(which);
    }
    void wait(int) override { ++waits; }

    // Every copy of the contents that is left, by name.
    std::string left() {
        std::string text;
        for (place p : {place::target, place::replacement, place::backup})
            text += present[p] ? holds[p] + (p == place::target ? "@target " : p == place::backup ? "@backup " : "@new ") : "";
        return text;
    }

private:
    void put(place to, place from) {
        present[to] = present[from];
        holds[to] = holds[from];
        present[from] = false;
    }
};

constexpr std::uint32_t sharing_violation = 32;
constexpr std::uint32_t unable_to_remove_replaced = 1175;
constexpr std::uint32_t unable_to_move_replacement = 1176;
constexpr std::uint32_t unable_to_move_replacement_2 = 1177;
constexpr std::uint32_t access_denied = 5;
constexpr std::uint32_t disk_full = 112;

TEST(ReplaceSteps, ReplacesAndLeavesNoBackup) {
    fake_steps steps;
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(outcome.target, Replace_outcome::left::new_file);
    EXPECT_FALSE(outcome.replacement_kept);
    EXPECT_EQ(steps.left(), "new@target ");
    EXPECT_EQ(steps.tries, 1);
}

TEST(ReplaceSteps, TriesASharingViolationAgainAndReportsTheLastError) {
    fake_steps steps;
    steps.replace_errors = {sharing_violation, sharing_violation, unable_to_remove_replaced};
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(steps.tries, 4);
    EXPECT_EQ(steps.waits, 3);
    EXPECT_EQ(steps.left(), "new@target ");

    fake_steps held;
    held.replace_errors = std::vector<std::uint32_t>(10, sharing_violation);
    outcome = mivo::setup::replace_keeping_one(held);
    EXPECT_EQ(outcome.error, sharing_violation);
    EXPECT_EQ(held.tries, 5);
    EXPECT_EQ(held.waits, 4);
    EXPECT_EQ(outcome.target, Replace_outcome::left::old_file);
    EXPECT_FALSE(outcome.replacement_kept);
    EXPECT_EQ(held.left(), "old@target ");  // the new file, no longer needed, is deleted
}

TEST(ReplaceSteps, ARenameDeniedWhileTheFileIsHeldIsTriedAgain) {
    fake_steps steps;
    steps.replace_errors = {access_denied, access_denied};
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(steps.tries, 3);
    EXPECT_EQ(steps.left(), "new@target ");
}

TEST(ReplaceSteps, ALastingErrorIsNotTriedAgain) {
    fake_steps steps;
    steps.replace_errors = {disk_full};
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, disk_full);
    EXPECT_EQ(steps.tries, 1);
    EXPECT_EQ(steps.waits, 0);
    EXPECT_EQ(steps.left(), "old@target ");
}

TEST(ReplaceSteps, WithTheOldFileGoneTheNewOneIsPutInPlaceNotDeleted) {
    fake_steps steps;
    steps.replace_errors = {unable_to_move_replacement};
    steps.failure_removes_target = true;
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, unable_to_move_replacement);
    EXPECT_EQ(outcome.target, Replace_outcome::left::new_file);
    EXPECT_EQ(steps.left(), "new@target ");
    EXPECT_EQ(steps.tries, 1);
}

TEST(ReplaceSteps, WithTheOldFileMovedAsideItIsMovedBack) {
    fake_steps steps;
    steps.replace_errors = {unable_to_move_replacement_2};
    steps.failure_moves_target_to_backup = true;
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, unable_to_move_replacement_2);
    EXPECT_EQ(outcome.target, Replace_outcome::left::old_file);
    EXPECT_FALSE(outcome.replacement_kept);
    EXPECT_EQ(steps.left(), "old@target ");
}

TEST(ReplaceSteps, ASharingViolationThatTookTheOldFileIsNotTriedAgain) {
    fake_steps steps;
    steps.replace_errors = {sharing_violation};
    steps.failure_moves_target_to_backup = true;
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(steps.tries, 1);
    EXPECT_EQ(outcome.target, Replace_outcome::left::old_file);
    EXPECT_EQ(steps.left(), "old@target ");
}

TEST(ReplaceSteps, WhenNothingCanBeMovedBothCopiesStay) {
    fake_steps steps;
    steps.replace_errors = {unable_to_move_replacement_2};
    steps.failure_moves_target_to_backup = true;
    steps.move_errors = {{place::backup, access_denied}, {place::replacement, access_denied}};
    auto outcome = mivo::setup::replace_keeping_one(steps);
    EXPECT_EQ(outcome.error, unable_to_move_replacement_2);
    EXPECT_EQ(outcome.target, Replace_outcome::left::nothing);
    EXPECT_TRUE(outcome.replacement_kept);
    EXPECT_EQ(steps.left(), "new@new old@backup ");
    EXPECT_TRUE(steps.removed.empty());

    fake_steps gone;
    gone.replace_errors = {unable_to_move_replacement};
    gone.failure_removes_target = true;
    gone.move_errors = {{place::replacement, access_denied}};
    outcome = mivo::setup::replace_keeping_one(gone);
    EXPECT_EQ(outcome.target, Replace_outcome::left::nothing);
    EXPECT_TRUE(outcome.replacement_kept);
    EXPECT_EQ(gone.left(), "new@new ");
}

TEST(ReplaceSteps, OnlySharingLockAndAccessViolationsAreTransient) {
    for (std::uint32_t error : {5u, 32u, 33u, 1175u}) EXPECT_TRUE(mivo::setup::transient_error(error)) << error;
    for (std::uint32_t error : {0u, 2u, 4u, 6u, 31u, 34u, 1174u, 1176u, 1177u, 112u})
        EXPECT_FALSE(mivo::setup::transient_error(error)) << error;
}

}  // namespace

namespace {

struct Folder_case {
    std::string value;
    bool excel;
    const char* refusal;  // a text the message holds; nullptr: written
};

TEST(RefusedFolder, RefusesRelativeFoldersProgramFilesAndControlCharacters) {
    const Folder_case cases[] = {
        // Whole folders are written.
        {"C:\\Program Files\\Microsoft Office\\root\\Office16", true, nullptr},
        {"D:\\WORK", false, nullptr},
        {"d:\\", false, nullptr},
        {"Z:\\売上 2024", false, nullptr},
        {"\\\\fileserver\\share", false, nullptr},
        {"\\\\fileserver\\share\\work", false, nullptr},
        {"\\\\fileserver\\share\\excel.exe", false, nullptr},  // a data folder may be so named
        {"C:\\Office16\\excel.exe.d", true, nullptr},
        {"D:\\a\"b", false, nullptr},  // left to the line's own check
        {"D:\\caf\xC3\xA9\xC2\x85", false, nullptr},  // U+0085 is no control for this rule
        {"A:\\work", false, nullptr},
        {"Z:\\work", false, nullptr},
        {"a:\\", false, nullptr},
        {"z:\\work", false, nullptr},
        {"C:\\", true, nullptr},  // a drive root as Excel's folder: no program file named
        {"\\\\s\\t", false, nullptr},
        // Relative, or no whole share.
        {"work\\data", false, "DATADIR の値「work\\data」はフォルダーの完全なパスではありません。"},
        {".\\data", false, "完全なパスではありません"},
        {"..\\data", false, "完全なパスではありません"},
        {"\\data", false, "完全なパスではありません"},
        {"D:data", false, "完全なパスではありません"},
        {"D:", false, "完全なパスではありません"},
        {"D:/work", false, "完全なパスではありません"},
        {"1:\\work", false, "完全なパスではありません"},
        {"\\\\", false, "完全なパスではありません"},
        {"\\\\server", false, "完全なパスではありません"},
        {"\\\\server\\", false, "完全なパスではありません"},
        {"\\\\\\share", false, "完全なパスではありません"},
        {"\\\\\\srv\\share", false, "完全なパスではありません"},  // no server
        {"\\\\srv\\\\share", false, "完全なパスではありません"},  // no share
        {"a\\srv\\share", false, "完全なパスではありません"},
        {"\\xsrv\\share", false, "完全なパスではありません"},
        {"@:\\work", false, "完全なパスではありません"},
        {"[:\\work", false, "完全なパスではありません"},
        {"`:\\work", false, "完全なパスではありません"},
        {"{:\\work", false, "完全なパスではありません"},
        {"\\\\.\\C:\\work", false, "完全なパスではありません"},
        {"\\\\?\\C:\\work", false, "完全なパスではありません"},
        {" C:\\work", false, "完全なパスではありません"},
        {"", false, "完全なパスではありません"},
        // Excel's program instead of its folder.
        {"C:\\Office16\\excel.exe", true,
         "EXCELDIR の値「C:\\Office16\\excel.exe」はファイルを指しています。Excel のフォルダー（「C:\\Office16」"},
        {"C:\\Office16\\EXCEL.EXE", true, "「C:\\Office16」など"},
        {"C:\\EXCEL.Exe", true, "（「C:\\」など"},
        {"\\\\server\\office\\excel.exe", true, "（「\\\\server\\office」など"},
        // Control characters, named by their code, the value left out.
        {"D:\\a\tb", false, "DATADIR の値に制御文字（U+0009）があります。"},
        {"D:\\a\nb", false, "（U+000A）"},
        {"D:\\a\rb", false, "（U+000D）"},
        {std::string("D:\\a\0b", 6), false, "（U+0000）"},
        {"D:\\a\x1F", false, "（U+001F）"},
        {"D:\\a\x7F", false, "（U+007F）"},
        {"a\x1b[2J", false, "（U+001B）"},  // before the relative folder
        {"C:\\Office16\\excel.exe\x01", true, "（U+0001）"},
    };
    for (const auto& c : cases) {
        const char* property = c.excel ? "EXCELDIR" : "DATADIR";
        SCOPED_TRACE(std::string(property) + " " + c.value);
        auto refusal = mivo::setup::refused_folder(property, c.value, c.excel);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal.has_value()) << *refusal;
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        EXPECT_EQ(refusal->rfind(property, 0), 0u) << *refusal;
        for (unsigned char ch : *refusal) EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << *refusal;
    }
}

TEST(RefusedFolder, NamesTheSiteFileLineItCameFrom) {
    const std::string source = "パッケージと同じフォルダーの C:\\pkg\\mivo_xls-site.txt の 2 行目";
    auto refusal = mivo::setup::refused_folder(source, "Office16", true);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, source + " の値「Office16」はフォルダーの完全なパスではありません。ドライブ"
                                 "（C:\\ など）か共有（\\\\server\\share）から始まるパスを指定してください。");
}

}  // namespace
