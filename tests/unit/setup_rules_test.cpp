// The installer's decisions that need no installer: whether standard users
// can change a site file or its folder, when the rename that replaces
// dir_data.txt is tried again, and which given folders are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings_text/utf8.h"
#include "setup/folder_rules.h"
#include "setup/rename_retry.h"
#include "setup/site_trust.h"

namespace {

using mivo::setup::access_entry;
using mivo::setup::security_view;

using kind = access_entry::kind;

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

access_entry allow(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) {
    return {kind::allow, flags, mask, sid};
}

// Program Files as Windows sets it up: administrators and the system change
// it, users read.
std::vector<access_entry> program_files() {
    return {allow(system_account, full_control), allow(administrators, full_control),
            allow(users, read_execute), allow(creator_owner, generic_all, inherit_only | 0x03)};
}

struct trust_case {
    const char* name;
    security_view view;
    bool writable;
    const char* reason_holds;  // a part of the reason given, when writable
};

TEST(SiteTrust, StandardUsersMayChangeNothingAFileOrFolderGuards) {
    auto with = [](std::vector<access_entry> extra) {
        auto entries = program_files();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    const trust_case cases[] = {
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
    security_view read;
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

// The rename over the old file, played through: the errors its tries
// give, and when the old file goes.
struct rename_case {
    const char* what;
    std::vector<std::uint32_t> errors;  // one for each try; then success
    int old_file_gone_after = 99;       // tries after which the old file is gone
    std::uint32_t error;                // what the retry gives
    int tries, waits;
};

TEST(RenameRetry, TriesAgainOnlyWhatPassesSoonWhileTheOldFileIsThere) {
    constexpr std::uint32_t access_denied = 5, sharing_violation = 32, lock_violation = 33, disk_full = 112;
    const rename_case cases[] = {
        {"succeeds at once", {}, 99, 0, 1, 0},
        {"a sharing violation, then success", {sharing_violation, sharing_violation}, 99, 0, 3, 2},
        {"a rename denied while the file is held", {access_denied, access_denied}, 99, 0, 3, 2},
        {"a lock violation", {lock_violation}, 99, 0, 2, 1},
        {"held all along: five tries, the last error", std::vector<std::uint32_t>(10, sharing_violation), 99,
         sharing_violation, 5, 4},
        {"held, then a lasting error", {sharing_violation, disk_full}, 99, disk_full, 2, 1},
        {"a lasting error is not tried again", {disk_full}, 99, disk_full, 1, 0},
        {"a sharing violation that took the old file", {sharing_violation, sharing_violation}, 1,
         sharing_violation, 1, 0},
        {"the old file gone after the second", std::vector<std::uint32_t>(10, access_denied), 2, access_denied, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int tries = 0;
        std::vector<int> waits;
        std::uint32_t error = mivo::setup::rename_retried(
            [&] { return tries < static_cast<int>(c.errors.size()) ? c.errors[tries++] : (++tries, 0u); },
            [&] { return tries < c.old_file_gone_after; }, [&](int attempt) { waits.push_back(attempt); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(tries, c.tries);
        ASSERT_EQ(static_cast<int>(waits.size()), c.waits);
        for (int i = 0; i < c.waits; ++i) EXPECT_EQ(waits[i], i);  // each wait knows its attempt
    }
}

TEST(RenameRetry, OnlySharingLockAndAccessViolationsPassSoon) {
    for (std::uint32_t error : {5u, 32u, 33u}) EXPECT_TRUE(mivo::setup::passes_soon(error)) << error;
    for (std::uint32_t error : {0u, 2u, 4u, 6u, 31u, 34u, 1175u, 1176u, 1177u, 112u})
        EXPECT_FALSE(mivo::setup::passes_soon(error)) << error;
}

}  // namespace

namespace {

struct folder_case {
    std::string value;
    bool excel;
    const char* refusal;  // a text the message holds; nullptr: written
};

TEST(RefusedFolder, RefusesRelativeFoldersProgramFilesAndControlCharacters) {
    const folder_case cases[] = {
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

namespace {

using mivo::setup::refusal;

// "D:\" and names of at most 100 characters, `units` UTF-16 units in all.
std::string folder_of_length(std::size_t units, const std::string& root = "D:\\") {
    std::string path = root;
    while (path.size() < units) {
        std::size_t name = std::min<std::size_t>(100, units - path.size());
        path += std::string(name, 'a');
        if (path.size() + 1 < units) path += '\\';
    }
    return path;
}

const std::string far_char = "\xF0\xA0\xAE\xB7";  // U+20BB7: two UTF-16 units

struct length_case {
    const char* what;
    std::string value;
    bool excel, long_paths;
    std::vector<std::string> refusal;  // texts the message holds; none: used
    const char* english = "";          // a text its log line holds
};

TEST(RefusedForWindows, RefusesWhatTheLauncherCannotUseForItsLengthOnThisDesktop) {
    const std::string long_name(256, 'n');
    const length_case cases[] = {
        {"a data folder of 258 fits", folder_of_length(258), false, false, {}},
        {"a data folder of 259 does not",  folder_of_length(259), false, false,
         {"DATADIR の値「D:\\aaaa", "」は 259 文字です。", "MAX_PATH）により 258 文字までです（長いパスが有効でも同じです）。"},
         "DATADIR is 259 UTF-16 units long; a folder Excel is started in can be 258 at most"},
        {"a data folder of 300, long paths on", folder_of_length(300), false, true, {"は 300 文字です。", "258 文字まで"}},
        {"a data folder of 259 with its final backslash fits", folder_of_length(258) + "\\", false, false, {}},
        {"a data folder of 260 with its final backslash does not", folder_of_length(259) + "\\", false, false,
         {"は 260 文字です。", "259 文字まで"}},
        {"a data folder Windows shortens by its final dot fits", folder_of_length(258) + ".", false, false, {}},
        {"a data folder Windows shortens by \"..\" fits", folder_of_length(250) + "\\zzzzzz\\..\\b", false, false, {}},
        {"a share counts whole", folder_of_length(259, "\\\\fileserver\\share\\"), false, false, {"259 文字"}},
        {"a character beyond the basic plane counts two", folder_of_length(256) + far_char, false, false, {}},
        {"one more does not fit", folder_of_length(257) + far_char, false, false, {"259 文字"}},
        {"an Excel folder of 249 fits", folder_of_length(249), true, false, {}},
        {"an Excel folder of 250 does not, long paths off", folder_of_length(250), true, false,
         {"EXCELDIR の値「D:\\aaaa", "」は 250 文字です。", "長いパスが有効でないため、MAX_PATH（excel.exe のパスで 259 文字）により、Excel のフォルダーは 249 文字までです。"},
         "EXCELDIR is 250 UTF-16 units long; Excel's folder can be 249 at most on this computer (long paths off)"},
        {"an Excel folder of 300, long paths off", folder_of_length(300), true, false, {"は 300 文字です。", "249 文字まで"}},
        {"an Excel folder of 300, long paths on", folder_of_length(300), true, true, {}},
        {"an Excel folder as long as a command line can take", folder_of_length(32745), true, true, {}},
        {"one more than a command line can take", folder_of_length(32746), true, true,
         {"コマンド ラインの長さの上限（excel.exe のパスで 32755 文字）により、Excel のフォルダーは 32745 文字までです。"},
         "(long paths on)"},
        {"a name of 255 fits", "D:\\" + std::string(255, 'n'), false, false, {}},
        {"a name of 256 does not", "D:\\" + long_name, false, false,
         {"DATADIR の値のフォルダー名「nnnnnnnnnnnnnnnnnnnnnnnn…」は 256 文字です。Windows のフォルダー名は 255 文字までです。"},
         "DATADIR: a folder name of 256 UTF-16 units (255 at most): nnnn"},
        {"a name of 256 in Excel's folder, long paths on", "C:\\x\\" + long_name + "\\y", true, true, {"256 文字です"}},
        {"a name of 256 at a share", "\\\\srv\\share\\" + long_name, false, false, {"256 文字です"}},
        {"a name of 128 characters beyond the basic plane", "D:\\" + [&] {
             std::string name;
             for (int i = 0; i < 128; ++i) name += far_char;
             return name;
         }(), false, false, {"256 文字です"}},
    };
    for (const auto& c : cases) {
        const char* property = c.excel ? "EXCELDIR" : "DATADIR";
        SCOPED_TRACE(c.what);
        auto refused = mivo::setup::refused_for_windows(property, property, c.value, c.excel, c.long_paths);
        if (c.refusal.empty()) {
            EXPECT_FALSE(refused.has_value()) << refused->japanese;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        for (const auto& text : c.refusal) EXPECT_NE(refused->japanese.find(text), std::string::npos) << refused->japanese;
        EXPECT_NE(refused->english.find(c.english), std::string::npos) << refused->english;
        EXPECT_EQ(refused->japanese.rfind(property, 0), 0u);
    }
}

TEST(AsWindowsResolves, TakesAWholePathAsGetFullPathNameDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\WORK", "D:\\WORK"},
        {"D:\\", "D:\\"},
        {"D:\\WORK.", "D:\\WORK"},
        {"D:\\WORK. . ", "D:\\WORK"},
        {"D:\\WORK \\x", "D:\\WORK \\x"},  // a blank before a backslash stays
        {"D:\\WORK.\\x", "D:\\WORK\\x"},    // one dot before a backslash goes
        {"D:\\WORK..\\x", "D:\\WORK.\\x"},
        {"D:\\WORK.\\", "D:\\WORK\\"},
        {"D:\\WORK\\", "D:\\WORK\\"},
        {"D:\\a\\.\\b", "D:\\a\\b"},
        {"D:\\a\\..\\b", "D:\\b"},
        {"D:\\..\\..\\b", "D:\\b"},
        {"D:\\a\\..", "D:\\"},
        {"D:\\a\\..\\", "D:\\"},
        {"D:\\a\\\\b//c", "D:\\a\\b\\c"},
        {"D:\\ .", "D:\\"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv\\share\\", "\\\\srv\\share\\"},
        {"\\\\srv\\share\\a.", "\\\\srv\\share\\a"},
        {"\\\\srv\\share\\a\\..\\..\\b", "\\\\srv\\share\\b"},
        {"\\\\srv\\share\\a/b", "\\\\srv\\share\\a\\b"},
        {"\\\\srv\\share.", "\\\\srv\\share."},  // the share's name is kept whole
        {"D:\\a.\\b..", "D:\\a\\b"},
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(mivo::setup::as_windows_resolves(path), full) << path;
}

TEST(RefusedInstallDir, RefusesANameWindowsChangesOrCannotKeep) {
    const std::pair<std::string, const char*> cases[] = {
        {"C:\\Program Files\\mivo_xls\\", nullptr},
        {"C:\\Apps\\mivo\\", nullptr},
        {"C:\\Apps\\mivo", nullptr},
        {"C:\\Apps\\mi.vo\\", nullptr},
        {"C:\\Apps\\ mivo\\", nullptr},  // a blank in front is kept
        {"\\\\srv\\share\\mivo\\", nullptr},
        {"C:\\" + std::string(255, 'n') + "\\", nullptr},
        {"C:\\Apps\\mivo.\\",
         "INSTALLDIR の値「C:\\Apps\\mivo.\\」のフォルダー名「mivo.」は、最後がピリオドか空白です。Windows はこの名前を「mivo」に変えるため"},
        {"C:\\Apps\\mivo.", "「mivo.」"},
        {"C:\\Apps\\mivo \\", "のフォルダー名「mivo 」は、最後がピリオドか空白です。Windows はこの名前を「mivo」に"},
        {"C:\\Apps. .\\mivo\\", "「Apps. .」は、最後がピリオドか空白です。Windows はこの名前を「Apps」に"},
        {"\\\\srv\\share\\x \\", "「x 」"},
        {"C:\\" + std::string(256, 'n') + "\\", "INSTALLDIR の値のフォルダー名「nnnn"},
    };
    for (const auto& [value, refusal] : cases) {
        SCOPED_TRACE(value);
        auto refused = mivo::setup::refused_install_dir(value);
        if (!refusal) {
            EXPECT_FALSE(refused.has_value()) << refused->japanese;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->japanese.find(refusal), std::string::npos) << refused->japanese;
        EXPECT_EQ(refused->english.rfind("INSTALLDIR", 0), 0u) << refused->english;
    }
}

TEST(RefusedBytes, NamesTheFirstByteThatIsNoUtf8AndItsCharacter) {
    const std::pair<std::string, const char*> cases[] = {
        {"D:\\データ", nullptr},
        {"D:\\" + far_char, nullptr},
        {"D:\\a\xFF" "b", "site の値の 5 文字目に、UTF-8 ではないバイト（0xFF）があります。dir_data.txt には書けません。"},
        {"D:\\データ\x80", "の 7 文字目に、UTF-8 ではないバイト（0x80）"},
        {"\xC0\xAF", "の 1 文字目に、UTF-8 ではないバイト（0xC0）"},       // overlong
        {"D:\\\xED\xA0\x80", "の 4 文字目に、UTF-8 ではないバイト（0xED）"},  // a surrogate
        {"D:\\\xF4\x90\x80\x80", "（0xF4）"},                            // beyond U+10FFFF
        {"D:\\\xE3\x81", "の 4 文字目に、UTF-8 ではないバイト（0xE3）"},     // cut short
        {"D:\\" + far_char + "\x81", "の 5 文字目に、UTF-8 ではないバイト（0x81）"},  // stray continuation
    };
    for (const auto& [value, refusal] : cases) {
        SCOPED_TRACE(value);
        auto refused = mivo::setup::refused_bytes("site", "line 3 of the site file", value);
        if (!refusal) {
            EXPECT_FALSE(refused.has_value()) << refused->japanese;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->japanese.find(refusal), std::string::npos) << refused->japanese;
        EXPECT_EQ(refused->english.rfind("line 3 of the site file: character ", 0), 0u) << refused->english;
        EXPECT_TRUE(mivo::is_valid_utf8(refused->japanese));
        EXPECT_TRUE(mivo::is_valid_utf8(refused->english));
    }
}

TEST(RefusedUnits, NamesTheFirstSurrogateWithoutItsPartnerAndItsCharacter) {
    const std::pair<std::u16string, const char*> cases[] = {
        {u"D:\\WORK", nullptr},
        {u"D:\\\xD842\xDFB7", nullptr},
        {u"", nullptr},
        {u"D:\\a\xD800" u"b",
         "DATADIR の値の 5 文字目は、対になっていないサロゲート（U+D800）です。文字として読めないため、dir_data.txt には書けません。"},
        {u"D:\\a\xDC00", "の 5 文字目は、対になっていないサロゲート（U+DC00）"},
        {u"D:\\\xD842\xDFB7\xDBFF", "の 5 文字目は、対になっていないサロゲート（U+DBFF）"},
        {u"\xDFFF\xD800", "の 1 文字目は、対になっていないサロゲート（U+DFFF）"},
        {u"\xD7FF\xE000", nullptr},  // next to the surrogates, no surrogates
        {u"\xDC00\xDC00", "の 1 文字目は、対になっていないサロゲート（U+DC00）"},
        {u"\xDBFF\xDBFF", "の 1 文字目は、対になっていないサロゲート（U+DBFF）"},
        {u"\xD800\xE000", "の 1 文字目は、対になっていないサロゲート（U+D800）"},
        {u"\xDBFF\xDFFF", nullptr},
        {u"D:\\\xD800\xD800\xDC00", "の 4 文字目は、対になっていないサロゲート（U+D800）"},
    };
    for (const auto& [units, refusal] : cases) {
        SCOPED_TRACE(refusal ? refusal : "converts");
        auto refused = mivo::setup::refused_units("DATADIR", units);
        if (!refusal) {
            EXPECT_FALSE(refused.has_value()) << refused->japanese;
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->japanese.find(refusal), std::string::npos) << refused->japanese;
        EXPECT_EQ(refused->english.rfind("DATADIR: character ", 0), 0u) << refused->english;
    }
}

}  // namespace
