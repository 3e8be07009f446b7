// The install folder's steps by handle (src/setup/install_folder.h), played
// through on an in-memory folder tree: what each reads, writes and deletes,
// what it refuses, and what every failure leaves and says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "install_folder_fake.h"

namespace {

using mivo::Failure;
using mivo::testing::failure_of;
using mivo::testing::fake_node;
using mivo::testing::fake_install_folder;
namespace error = mivo::testing::error;

// The constants and the tree's names are plain ASCII, which lets the tests turn them into narrow
// strings character by character. `settings` is built from `install`, so `install` has to stay
// defined above it.
const std::wstring install = L"C:\\Program Files\\mivo_xls";
const std::wstring settings = install + L"\\dir_data.txt";

// The install folder with dir_data.txt in it, holding "old".
fake_install_folder installed() {
    // Returned by value, so each test changes a tree of its own. `add_file` also makes `C:\`,
    // `C:\Program Files` and the install folder, owned by Administrators, so the walk accepts
    // them. The file gets ID 1, as it is the first one a fresh fake numbers; the record tests rely
    // on that.
    fake_install_folder folder;
    folder.add_file(settings, "old");
    return folder;
}

// What is below the install folder, each name and its bytes.
std::vector<std::string> contents(const fake_install_folder& folder) {
    // The entries come in the order of the fake's map, sorted by path, so tests can compare whole
    // vectors. Comparing the whole folder rather than one file is what shows a temporary file, a
    // probe or a record left behind.
    std::vector<std::string> found;
    for (const auto& path : folder.below(install)) {
        // The extra 1 skips the backslash after the folder: `...\mivo_xls\dir_data.txt` gives
        // `dir_data.txt`.
        std::wstring name = path.substr(install.size() + 1);
        std::string text(name.begin(), name.end());
        const fake_node& node = folder.nodes.at(path);
        // A folder ends in `/` and a file carries its bytes, so an empty file reads `name=` and is
        // told apart from a missing one.
        found.push_back(node.folder ? text + "/" : text + "=" + node.bytes);
    }
    return found;
}

// A file of the install folder that is not its own plain file.
struct refused_case {
    const char* what;
    // Applied to the node of dir_data.txt in a tree that is otherwise in order, so a refusal can
    // come from that one trait alone.
    std::function<void(fake_node&)> change;
    const char* message;  // what the Failure says of it
};

const std::vector<refused_case>& refused_files() {
    // Built at the first call and kept for the run, so the reference handed out stays valid.
    static const std::vector<refused_case> cases = {
        {"a reparse point", [](fake_node& n) { n.reparse_point = true; }, "はリンク（再解析ポイント）です。"},
        {"a folder", [](fake_node& n) { n.folder = true; }, "はフォルダーです。"},
        {"a file with other names", [](fake_node& n) { n.links = 2; },
         "はほかの名前（ハードリンク）も持つファイルです。"},
        {"a Unix link elsewhere", [](fake_node& n) { n.final = L"\\\\?\\D:\\victim"; },
         "はほかの場所（D:\\victim）を指すリンクです。"},
        {"no final path", [](fake_node& n) { n.no_final = true; }, "はどこにあるファイルか確かめられません。"},
    };
    return cases;
}

TEST(InstallFolder, ReadsTheFileThereAndNothingWhereThereIsNone) {
    // Each tree lacks one more piece: first the file, then the install folder, then the drive
    // itself. All three read as no value rather than as a failure, which lets a caller treat a
    // first install and a missing file alike.
    fake_install_folder folder = installed();
    EXPECT_EQ(mivo::setup::read_file_bytes(folder, settings), "old");
    // A handle left open would keep a later rename from replacing the file, so the read has to
    // give its handle back.
    EXPECT_FALSE(folder.holds_anything());
    folder.nodes.erase(settings);
    EXPECT_EQ(mivo::setup::read_file_bytes(folder, settings), std::nullopt);
    fake_install_folder none;
    none.add_folder(L"C:\\Program Files");
    EXPECT_EQ(mivo::setup::read_file_bytes(none, settings), std::nullopt);  // no folder yet
    fake_install_folder no_drive;
    EXPECT_EQ(mivo::setup::read_file_bytes(no_drive, settings), std::nullopt);
}

TEST(InstallFolder, ReadsAShortNameInItsLongForm) {
    fake_install_folder folder = installed();
    // The fake looks up the folder text exactly, so the key carries the trailing backslash the
    // step passes on. Without a match the short path would come back unchanged, the walk would
    // find no `PROGRA~1` in the tree, and the read would give no value.
    folder.long_forms[L"C:\\PROGRA~1\\mivo_xls\\"] = install + L"\\";
    EXPECT_EQ(mivo::setup::read_file_bytes(folder, L"C:\\PROGRA~1\\mivo_xls\\dir_data.txt"), "old");
}

TEST(InstallFolder, EveryStepRefusesAFileThatIsNotTheFoldersOwn) {
    // Five kinds of file times three steps: fifteen runs, each on a fresh tree, so nothing one
    // step does can hide what the next one does.
    for (const auto& c : refused_files()) {
        SCOPED_TRACE(c.what);
        const struct {
            const char* step;
            std::function<void(fake_install_folder&)> run;
            // The end of the message depends on the step: reading and writing say they do not
            // follow links, removing says it does not delete. The middle, from `refused_case`,
            // says what the file is.
            const char* then;
        } steps[] = {
            {"read", [](fake_install_folder& f) { mivo::setup::read_file_bytes(f, settings); },
             "リンクの先には読み書きしません"},
            {"write", [](fake_install_folder& f) { mivo::setup::write_file_bytes(f, install, L"dir_data.txt", "new"); },
             "リンクの先には読み書きしません"},
            {"remove", [](fake_install_folder& f) { mivo::setup::remove_file(f, settings); }, "削除しません"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.step);
            fake_install_folder folder = installed();
            // The change is made before the step runs, so the step meets the odd file from its
            // first open on.
            c.change(folder.nodes.at(settings));
            Failure failure = failure_of([&] { step.run(folder); });
            EXPECT_EQ(failure.code, 4393);  // ERROR_REPARSE_TAG_INVALID
            // The message is put together from the path, what the file is, what the step therefore
            // does not do, and the code. For the Unix link the place is given as `D:\victim`,
            // without the `\\?\` the final path starts with.
            EXPECT_EQ(failure.description, "C:\\Program Files\\mivo_xls\\dir_data.txt " + std::string(c.message) +
                                               step.then + "（エラー 4393）");
            // For the write this shows that the old file is judged before a temporary file is left
            // in the folder; the tree still has its one path.
            EXPECT_EQ(folder.below(install), std::vector<std::wstring>{settings}) << "nothing made";
            EXPECT_EQ(folder.nodes.at(settings).bytes, "old") << "left as it was";
            EXPECT_FALSE(folder.holds_anything());
        }
    }
}

TEST(InstallFolder, TheWalksRefusalsNameTheFolderAndWhy) {
    // The code tells the kinds of refusal apart: 4393 for a link or a folder that really lies
    // elsewhere, 267 for something that is not a folder, 1307 for the owner, 161 for a folder
    // whose place is not known.
    const struct {
        const char* what;
        std::function<void(fake_install_folder&)> change;
        std::uint32_t code;
        const char* message;
    } cases[] = {
        {"a junction on the way", [](fake_install_folder& f) { f.nodes[L"C:\\Program Files"].reparse_point = true; },
         4393,
         "C:\\Program Files はリンク（再解析ポイント、ジャンクション）です。リンクの先には読み書きしません"},
        {"a file on the way", [](fake_install_folder& f) { f.nodes[L"C:\\Program Files"].folder = false; },
         267, "C:\\Program Files はフォルダーではありません"},
        {"owned by a user", [](fake_install_folder& f) { f.nodes[install].owner = "S-1-5-21-1-2-3-1107"; },
         1307,
         "C:\\Program Files\\mivo_xls の所有者（S-1-5-21-1-2-3-1107）が Administrators、SYSTEM、"
         "TrustedInstaller のどれでもありません。所有者を Administrators にしてください"},
        {"swapped for a link", [](fake_install_folder& f) { f.nodes[install].final = L"\\\\?\\D:\\moved"; },
         4393,
         "C:\\Program Files\\mivo_xls は実際にはほかの場所（D:\\moved）にあります。"
         "途中のリンクやジャンクションの先には読み書きしません"},
        {"no final path", [](fake_install_folder& f) { f.nodes[install].no_final = true; }, 161,
         "C:\\Program Files\\mivo_xls がどこにあるフォルダーか確かめられません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        c.change(folder);
        // The path asked for is the file's, yet the message names the folder at which the walk
        // stopped, so a reader knows which one to put right.
        Failure failure = failure_of([&] { mivo::setup::read_file_bytes(folder, settings); });
        EXPECT_EQ(failure.code, static_cast<int>(c.code));
        EXPECT_EQ(failure.description, c.message + std::string("（エラー ") + std::to_string(c.code) + "）");
        // The check before an install has to refuse what the read refuses, with the same code. It
        // runs on the same tree after the refused read, and the line below then shows that it left
        // no probe there.
        EXPECT_EQ(failure_of([&] { mivo::setup::check_writable(folder, install); }).code, static_cast<int>(c.code));
        EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=old"});
    }
}

TEST(InstallFolder, APathThatIsNotWholeIsRefused) {
    // The tree holds the file, so these refusals come from the form of the path and not from
    // something missing. Neither path starts at a drive, and the wording differs for a file and
    // for a folder.
    fake_install_folder folder = installed();
    EXPECT_EQ(failure_of([&] { mivo::setup::read_file_bytes(folder, L"dir_data.txt"); }).description,
              "dir_data.txt はファイルの完全なパスではありません（エラー 161）");
    EXPECT_EQ(failure_of([&] { mivo::setup::check_writable(folder, L"Program Files\\mivo_xls"); }).description,
              "Program Files\\mivo_xls はフォルダーの完全なパスではありません（エラー 161）");
}

TEST(InstallFolder, AReadThatFailsSaysWhy) {
    // 223 and 38 have words of their own because the reason is known; another code, such as 5,
    // gets the general message with its number.
    const struct {
        std::uint32_t error;
        const char* says;
    } cases[] = {
        {223, "は設定ファイルにしては大きすぎます（エラー 223）"},
        {38, "が読んでいる間に短くなりました（エラー 38）"},
        {5, "を読めません（エラー 5）"},
    };
    for (const auto& c : cases) {
        fake_install_folder folder = installed();
        // One queued error is enough: the fake gives it to the first read and would let a second
        // one through, so a silent retry would fail this test.
        folder.errors["read"] = {c.error};
        EXPECT_EQ(failure_of([&] { mivo::setup::read_file_bytes(folder, settings); }).description,
                  "C:\\Program Files\\mivo_xls\\dir_data.txt " + std::string(c.says));
    }
    fake_install_folder big = installed();
    // The limit itself is allowed: 1,048,577 bytes give 223, and after `pop_back` the same file
    // has 1,048,576 and is read whole. The refusal here comes from the size passed to `read_all`,
    // not from a queued error.
    big.nodes.at(settings).bytes = std::string((1 << 20) + 1, 'x');  // past a MiB
    EXPECT_EQ(failure_of([&] { mivo::setup::read_file_bytes(big, settings); }).code, 223);
    big.nodes.at(settings).bytes.pop_back();
    EXPECT_EQ(mivo::setup::read_file_bytes(big, settings)->size(), 1u << 20);
    const struct {
        const char* call;
        const char* says;
    } others[] = {{"open", "を読めません（エラー 5）"}, {"facts", "の属性を読めません（エラー 5）"}};
    for (const auto& c : others) {
        fake_install_folder folder = installed();
        folder.errors[c.call] = {error::access_denied};
        EXPECT_EQ(failure_of([&] { mivo::setup::read_file_bytes(folder, settings); }).description,
                  "C:\\Program Files\\mivo_xls\\dir_data.txt " + std::string(c.says));
    }
}

TEST(InstallFolder, WritesANewFileIntoPlaceAndReplacesAnOldOneKeepingItsPermissions) {
    // With a folder and no file in it, the write has nothing to replace and no permissions to
    // carry; the new file simply takes the name.
    fake_install_folder fresh;
    fresh.add_folder(install);
    mivo::setup::write_file_bytes(fresh, install, L"dir_data.txt", "new");
    EXPECT_EQ(contents(fresh), std::vector<std::string>{"dir_data.txt=new"});
    EXPECT_FALSE(fresh.holds_anything());

    fake_install_folder folder = installed();
    // A file the fake makes starts with `inherited`, and a rename moves the node with its
    // permissions. The old file's text can therefore be on the new one only if the write copied it
    // over before the old file was replaced.
    folder.nodes.at(settings).permissions = "the old file's";
    // The folder is given with a trailing backslash here and without one above; both have to name
    // the same folder.
    mivo::setup::write_file_bytes(folder, install + L"\\", L"dir_data.txt", "new");
    EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=new"});
    EXPECT_EQ(folder.nodes.at(settings).permissions, "the old file's");
    // Waiting belongs to a refused rename; a first try that goes through must not slow the install
    // down.
    EXPECT_TRUE(folder.waits.empty());
    EXPECT_FALSE(folder.holds_anything());
    // The new file was made beside it under a name nobody can guess.
    ASSERT_GE(folder.opened.size(), 2u);
    // The first name opened is the old file's own, the second the temporary file's. The
    // `ASSERT_GE` above has to stop the test first, as indexing a shorter vector would be
    // undefined.
    const std::wstring& made = folder.opened[1];
    // 13 characters of `dir_data.txt.`, 32 that vary and 4 of `.tmp` make 49.
    EXPECT_EQ(made.size(), std::wstring(L"dir_data.txt.").size() + 32 + 4);
    EXPECT_EQ(made.compare(0, 13, L"dir_data.txt."), 0);
    EXPECT_EQ(made.substr(made.size() - 4), L".tmp");
}

TEST(InstallFolder, AFolderThatIsNotThereIsNotWrittenIn) {
    // Reading treats a missing folder as nothing there, but writing fails with 3: the write does
    // not make the folder, so the caller has to have made it first.
    fake_install_folder folder;
    folder.add_folder(L"C:\\Program Files");
    EXPECT_EQ(failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); })
                  .description,
              "C:\\Program Files\\mivo_xls がありません（エラー 3）");
    EXPECT_FALSE(folder.nodes.count(settings));
}

TEST(InstallFolder, ARenameRefusedWhileTheFileIsHeldIsTriedAgain) {
    fake_install_folder folder = installed();
    // Two refusals with different codes, then the queue is empty and the third rename goes
    // through. Both 32 and 5 count as a file held for a moment.
    folder.errors["rename"] = {error::sharing_violation, error::access_denied};
    mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new");
    EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=new"});
    // One wait for each refused try, numbered from 0, and none after the rename that worked.
    EXPECT_EQ(folder.waits, (std::vector<int>{0, 1}));
}

TEST(InstallFolder, AFailedReplacementLeavesOneCopyAndSaysWhich) {
    const std::string temporary_prefix = "C:\\Program Files\\mivo_xls\\dir_data.txt.";
    const struct {
        const char* what;
        // The length of the queue is part of the test. A lone 112 shows that a lasting error is
        // not tried again, since a second rename would succeed and leave `new`. Five times 32
        // shows that the write gives up after at most five tries, since a sixth would succeed.
        std::deque<std::uint32_t> rename_errors;
        bool old_file_goes;  // taken away at the first rename
        // The code reported is that of the first refusal: in the last case the second rename fails
        // with 5, and the Failure still carries 32.
        std::uint32_t code;
        // In each case one copy survives. When the old file has gone, deleting the new one as well
        // would lose both, so it is moved to the empty name or, if that fails, kept under its
        // temporary name.
        std::vector<std::string> left;  // below the install folder; "*" the temporary file
        const char* says;
    } cases[] = {
        {"a lasting error: the old file stays, the new one goes", {112}, false, 112, {"dir_data.txt=old"},
         "元のファイルはそのままです"},
        {"held all along", std::deque<std::uint32_t>(5, error::sharing_violation), false, 32,
         {"dir_data.txt=old"}, "元のファイルはそのままです"},
        {"the old file went meanwhile: the new one is put in its place", {error::sharing_violation}, true,
         32, {"dir_data.txt=new"}, "新しい内容を置きました"},
        {"the old file went and the new one cannot be moved: it is kept",
         {error::sharing_violation, error::access_denied}, true, 32, {"*=new"},
         "新しい内容は * に残しました"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        folder.errors["rename"] = c.rename_errors;
        // The fake runs the hook before it gives the queued error, so the old file is already gone
        // when the first rename reports 32. That is the state in which the write must not clean up
        // its own file.
        if (c.old_file_goes) folder.before_renames = {[&] { folder.nodes.erase(settings); }};
        Failure failure = failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); });
        EXPECT_EQ(failure.code, static_cast<int>(c.code));
        std::vector<std::string> left = contents(folder);
        std::string temporary;
        // The temporary name varies, so it is swapped for `*` to match the table:
        // `dir_data.txt.<32 characters>.tmp=new` becomes `*=new`. The entry `dir_data.txt=old` is
        // left alone, as its 13th character is `=` and not a dot.
        for (auto& entry : left)
            if (entry.compare(0, 13, "dir_data.txt.") == 0) {
                temporary = entry.substr(0, entry.find('='));
                entry = "*" + entry.substr(entry.find('='));
            }
        EXPECT_EQ(left, c.left);
        std::string says = c.says;
        // The message has to give the real name of the file that was kept, or the user could not
        // find it. If a temporary file were left in a case whose text has no `*`, `replace` would
        // throw and the test would fail.
        if (!temporary.empty()) says.replace(says.find('*'), 1, "C:\\Program Files\\mivo_xls\\" + temporary);
        EXPECT_EQ(failure.description, "C:\\Program Files\\mivo_xls\\dir_data.txt を置き換えられません。" + says +
                                           "（エラー " + std::to_string(c.code) + "）");
        EXPECT_FALSE(folder.holds_anything());
    }
}

TEST(InstallFolder, AFilePlantedMeanwhileIsNeverRenamedOver) {
    // Into the empty place: the planted file stays, the new one goes.
    fake_install_folder fresh;
    fresh.add_folder(install);
    // The name is empty when the write looks and taken when it renames. The rename must not ask to
    // replace: the fake then answers 183, while a replacing rename would wipe out the planted
    // file.
    fresh.before_renames = {[&] { fresh.add_file(settings, "planted"); }};
    Failure failure = failure_of([&] { mivo::setup::write_file_bytes(fresh, install, L"dir_data.txt", "new"); });
    EXPECT_EQ(failure.description, "C:\\Program Files\\mivo_xls\\dir_data.txt を置き換えられません（エラー 183）");
    EXPECT_EQ(contents(fresh), std::vector<std::string>{"dir_data.txt=planted"});
    // The old file gone and another planted before the new one is moved in:
    // the new one is kept beside it.
    fake_install_folder folder = installed();
    folder.errors["rename"] = {32};
    // One hook for each rename in turn. Before the first, the old file goes, and the queued 32
    // follows; before the second, which should fill the empty name, another file appears there.
    folder.before_renames = {[&] { folder.nodes.erase(settings); }, [&] { folder.add_file(settings, "planted"); }};
    failure = failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); });
    EXPECT_NE(failure.description.find("に残しました"), std::string::npos) << failure.description;
    std::vector<std::string> left = contents(folder);
    ASSERT_EQ(left.size(), 2u);
    // `dir_data.txt` sorts before the longer names that begin with it, so the planted file comes
    // first and the temporary one second.
    EXPECT_EQ(left[0], "dir_data.txt=planted");
    EXPECT_EQ(left[1].substr(left[1].size() - 8), ".tmp=new");
}

TEST(InstallFolder, NoHandleOfItsOwnKeepsTheRenameFromReplacingTheOldFile) {
    // The system renames over no open file: the old file's handle and the
    // look for it are closed first, and a rename refused for another's
    // handle is tried again.
    fake_install_folder folder = installed();
    // Three refusals, then the fake's own rule applies on the fourth try: it answers 5 if one of
    // the step's handles is open on the name. Had the write kept the old file's handle, this try
    // would be refused too.
    folder.errors["rename"] = {32, 32, 32};
    mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new");
    EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=new"});
    EXPECT_EQ(folder.waits, (std::vector<int>{0, 1, 2}));
}

TEST(InstallFolder, AFailedWriteLeavesTheOldFileAndNoNewOne) {
    const struct {
        const char* call;
        // A write is tested with and without an old file because the clean-up must remove the
        // temporary file in both, but has an old file to leave alone in just one.
        bool old_file;
        const char* says;  // after the temporary file's path, or the file's
    } cases[] = {
        {"write", true, "に書き込めません（エラー 112）"},
        {"copy_permissions", true, "に書き込めません（エラー 112）"},
        {"write", false, "に書き込めません（エラー 112）"},
        {"rename", false, "を置き換えられません（エラー 112）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.old_file ? " over a file" : " into an empty place"));
        fake_install_folder folder = installed();
        if (!c.old_file) folder.nodes.erase(settings);
        // With no old file the message of a failed rename is the plain one; there is nothing to
        // say about an old file that stays.
        folder.errors[c.call] = {112};
        Failure failure = failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); });
        EXPECT_EQ(failure.code, 112);
        EXPECT_NE(failure.description.find(c.says), std::string::npos) << failure.description;
        EXPECT_EQ(contents(folder), c.old_file ? std::vector<std::string>{"dir_data.txt=old"} : std::vector<std::string>{});
    }
    const struct {
        const char* call;
        const char* says;
    } before[] = {
        {"open", "C:\\Program Files\\mivo_xls\\dir_data.txt を開けません（エラー 5）"},
        {"random", "dir_data.txt の一時ファイルの名前を作れません（エラー 31）"},
    };
    for (const auto& c : before) {
        fake_install_folder folder = installed();
        folder.errors[c.call] = {error::access_denied};
        EXPECT_EQ(failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new"); })
                      .description,
                  c.says);
        EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=old"});
    }
    fake_install_folder taken = installed();
    taken.errors["open"] = {0, error::access_denied};  // the old file opens, the new one cannot be made
    Failure failure = failure_of([&] { mivo::setup::write_file_bytes(taken, install, L"dir_data.txt", "new"); });
    // Just the end is compared, as the message begins with the temporary file's path, which holds
    // the varying part of the name.
    EXPECT_EQ(failure.description.substr(failure.description.size() - std::string("を作れません（エラー 5）").size()),
              "を作れません（エラー 5）");
    EXPECT_EQ(contents(taken), std::vector<std::string>{"dir_data.txt=old"});
}

TEST(InstallFolder, RemovesTheFileByItsHandleAndNothingElse) {
    fake_install_folder folder = installed();
    // A neighbour in the folder, to show that removing one file leaves the rest.
    folder.add_file(install + L"\\mivo_xls.exe", "MZ");
    mivo::setup::remove_file(folder, settings);
    EXPECT_EQ(contents(folder), std::vector<std::string>{"mivo_xls.exe=MZ"});
    // Removing can be repeated: a missing file, and below a missing folder, count as done.
    mivo::setup::remove_file(folder, settings);  // none: no failure
    fake_install_folder gone;
    mivo::setup::remove_file(gone, settings);  // no folder: no failure
    fake_install_folder failing = installed();
    failing.errors["remove"] = {error::access_denied};
    EXPECT_EQ(failure_of([&] { mivo::setup::remove_file(failing, settings); }).description,
              "C:\\Program Files\\mivo_xls\\dir_data.txt を削除できません（エラー 5）");
    // The error queued for `remove` was used up by the call before, so this failure comes from the
    // open alone.
    failing.errors["open"] = {error::sharing_violation};
    EXPECT_EQ(failure_of([&] { mivo::setup::remove_file(failing, settings); }).code, 32);
    EXPECT_EQ(contents(failing), std::vector<std::string>{"dir_data.txt=old"});
}

TEST(InstallFolder, ChecksThatAFileOrTheFolderCanBeMade) {
    fake_install_folder folder = installed();
    mivo::setup::check_writable(folder, install);
    EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=old"});  // the probe is gone
    // One open means that the check made its probe straight away under a name of its own and did
    // not touch dir_data.txt. The prefix `mivo_setup.` has 11 characters.
    ASSERT_EQ(folder.opened.size(), 1u);
    EXPECT_EQ(folder.opened[0].compare(0, 11, L"mivo_setup."), 0);

    fake_install_folder above;
    above.add_folder(L"C:\\Program Files");
    // Neither `mivo_xls` nor `new` exists, so the check goes up to the nearest folder there is and
    // tries to make a folder in it. The fake deletes a file probe when it is closed, but a folder
    // probe stays until the step removes it.
    mivo::setup::check_writable(above, install + L"\\new");
    EXPECT_EQ(above.below(L"C:\\Program Files"), std::vector<std::wstring>{});  // the folder probe is gone

    fake_install_folder no_drive;
    EXPECT_EQ(failure_of([&] { mivo::setup::check_writable(no_drive, L"D:\\mivo"); }).description,
              "D:\\mivo のドライブがありません（エラー 3）");

    const struct {
        std::wstring folder;
        const char* says;
    } refused[] = {
        {install, "C:\\Program Files\\mivo_xls に書き込めません（エラー 5）"},
        {install + L"\\new", "C:\\Program Files\\mivo_xls にフォルダーを作れません（エラー 5）"},
    };
    for (const auto& c : refused) {
        fake_install_folder denied = installed();
        denied.errors["open"] = {error::access_denied};
        Failure failure = failure_of([&] { mivo::setup::check_writable(denied, c.folder); });
        EXPECT_EQ(failure.code, 5);
        EXPECT_EQ(failure.description, c.says);
    }
}

// The message of a file another program holds.
std::string held_message(const std::string& path) {
    // The read, the write, the check and the undo all have to give this same text with 32. It says
    // the same in Japanese and in English, each with the path.
    return path + " はほかのプログラムが開いているため、置き換えられません。そのプログラムを閉じてから、"
                  "もう一度インストールしてください。（エラー 32） " +
           path + " is open in another program and cannot be replaced: close that program and run the "
                  "install again (error 32).";
}

TEST(InstallFolder, AFileHeldByAnotherProgramIsFoundBeforeAnythingChanges) {
    fake_install_folder held = installed();
    // The fake then refuses the modes `claim`, `remove` and `record` with 32 but lets a reading
    // handle open, as a holder that shares reading does. The check has to ask for more than
    // reading, or it would miss the holder.
    held.nodes.at(settings).held_elsewhere = true;
    Failure failure = failure_of([&] { mivo::setup::check_replaceable(held, settings); });
    EXPECT_EQ(failure.code, 32);
    EXPECT_EQ(failure.description, held_message("C:\\Program Files\\mivo_xls\\dir_data.txt"));
    EXPECT_EQ(contents(held), std::vector<std::string>{"dir_data.txt=old"});
    EXPECT_FALSE(held.holds_anything());
    // It can still be read: the holder shares reading.
    EXPECT_EQ(mivo::setup::read_file_bytes(held, settings), "old");

    fake_install_folder free = installed();
    mivo::setup::check_replaceable(free, settings);
    // The check opens the file itself and nothing else; it makes no probe beside it.
    EXPECT_EQ(free.opened, std::vector<std::wstring>{L"dir_data.txt"});
    EXPECT_FALSE(free.holds_anything());
    fake_install_folder none;
    none.add_folder(install);
    mivo::setup::check_replaceable(none, settings);  // no file: nothing to replace
    fake_install_folder no_folder;
    mivo::setup::check_replaceable(no_folder, settings);
    // Without the folder the walk ends early, and no name is opened in a folder that is not held.
    EXPECT_TRUE(no_folder.opened.empty());

    // Every step that opens the file says so when another program holds it.
    const struct {
        const char* step;
        std::function<void(fake_install_folder&)> run;
    } steps[] = {
        {"check", [](fake_install_folder& f) { mivo::setup::check_replaceable(f, settings); }},
        {"read", [](fake_install_folder& f) { mivo::setup::read_file_bytes(f, settings); }},
        {"write", [](fake_install_folder& f) { mivo::setup::write_file_bytes(f, install, L"dir_data.txt", "new"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // Only 32 means that another program has the file open. 5 can have other causes, so
        // telling the user to close a program would mislead.
        for (std::uint32_t code : {error::sharing_violation, error::access_denied}) {
            fake_install_folder folder = installed();
            folder.errors["open"] = {code};
            failure = failure_of([&] { step.run(folder); });
            EXPECT_EQ(failure.code, static_cast<int>(code));
            if (code == error::sharing_violation) {
                EXPECT_EQ(failure.description, held_message("C:\\Program Files\\mivo_xls\\dir_data.txt"));
            } else {
                EXPECT_EQ(failure.description.find("はほかのプログラム"), std::string::npos) << failure.description;
            }
            EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=old"});
        }
    }
}

TEST(InstallFolder, ARecordNameIsOneNobodyCanGuess) {
    fake_install_folder folder;
    std::wstring name = mivo::setup::new_record_name(folder);
    // 11 characters of `mivo_setup.`, 32 that vary and 8 of `.written` make 51.
    EXPECT_EQ(name.size(), std::wstring(L"mivo_setup.").size() + 32 + std::wstring(L".written").size());
    EXPECT_EQ(name.compare(0, 11, L"mivo_setup."), 0);
    EXPECT_EQ(name.substr(name.size() - 8), L".written");
    // The fake's random bytes run on from call to call, so equal names would mean that the second
    // call did not ask for new ones.
    EXPECT_NE(mivo::setup::new_record_name(folder), name);
    // The queued 1 merely makes `random_bytes` answer false; the 31 is the step's own code.
    folder.errors["random"] = {1};
    EXPECT_EQ(failure_of([&] { mivo::setup::new_record_name(folder); }).code, 31);
}

// A fixed name in the form `new_record_name` gives, so the tests can look the record up by path.
const std::wstring record = L"mivo_setup.0123456789abcdef0123456789abcdef.written";
const std::wstring record_path = install + L"\\" + record;

// The identity the fake gives a file, as a record holds it.
std::string identity_text(const fake_node& node) {
    // Eight hex digits of the volume, then sixteen of the file ID, both padded with zeros: 24
    // characters and the terminator fit in 32. ID 2 ends in `0000000000000002`. The fixed width is
    // what lets a record be split without a separator.
    char text[32];
    std::snprintf(text, sizeof text, "%08x%016llx", static_cast<unsigned>(node.volume),
                  static_cast<unsigned long long>(node.id));
    return text;
}

TEST(InstallFolder, AWriteKeepsARecordOfTheFileItMadeBeforeItTakesTheName) {
    for (bool over_old : {true, false}) {
        SCOPED_TRACE(over_old ? "over an old file" : "into an empty place");
        fake_install_folder folder = installed();
        if (!over_old) folder.nodes.erase(settings);
        std::vector<std::string> at_rename;
        // The hook takes its picture at the moment of the rename. Were the record written
        // afterwards, a stop between the two would leave a new file that no undo could recognise.
        folder.before_renames = {[&] { at_rename = contents(folder); }};
        mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record);
        const fake_node& made = folder.nodes.at(settings);
        EXPECT_EQ(made.bytes, "new");
        // After the identity, `+` is followed by the old file's bytes and `-` means that there was
        // no old file. The identity read after the write equals the one recorded before, because a
        // rename keeps a file's ID.
        std::string kept = identity_text(made) + (over_old ? "+old" : "-");
        EXPECT_EQ(folder.nodes.at(record_path).bytes, kept);
        // Over an old file there are three: the old file, the temporary one and the record. Into
        // an empty place there are two.
        ASSERT_EQ(at_rename.size(), over_old ? 3u : 2u);  // the record was there before the rename
        EXPECT_NE(std::find(at_rename.begin(), at_rename.end(), std::string(record.begin(), record.end()) + "=" + kept),
                  at_rename.end());
        EXPECT_FALSE(folder.holds_anything());
    }
}

TEST(InstallFolder, AnIdentityIsKeptWholeInEveryByte) {
    // Every byte of the volume's serial number and of the file ID counts.
    fake_install_folder folder = installed();
    mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record);
    fake_node& made = folder.nodes.at(settings);
    // Kept by value, as the next lines overwrite the node's ID; the copy gets it back further
    // down.
    const std::uint64_t made_id = made.id;
    made.volume = 0xa1b2c3d4;
    made.id = 0xf102030405060708;
    std::string& kept = folder.nodes.at(record_path).bytes;
    // The first 24 characters are replaced and the rest, `+old`, stays. File and record now agree
    // on a value with a different byte in each place, so one dropped or swapped by the parsing
    // would make the undo miss its own file.
    kept = identity_text(made) + kept.substr(24);
    EXPECT_EQ(kept.substr(0, 24), "a1b2c3d4f102030405060708");
    // Copied before the undo, which removes the record and puts the old file back; the second undo
    // needs both as they were.
    fake_install_folder copy = folder;
    EXPECT_EQ(mivo::setup::undo_write(folder, install, L"dir_data.txt", record), mivo::setup::undone::put_back);
    // And one byte off is another file.
    copy.nodes.at(settings).id = made_id;
    EXPECT_EQ(mivo::setup::undo_write(copy, install, L"dir_data.txt", record), mivo::setup::undone::not_ours);
}

TEST(InstallFolder, AWriteThatCannotKeepItsRecordChangesNothing) {
    const struct {
        const char* what;
        std::function<void(fake_install_folder&)> fail;
        std::string says;  // the end of the message
    } cases[] = {
        {"the old file cannot be read", [](fake_install_folder& f) { f.errors["read"] = {5}; }, "を読めません（エラー 5）"},
        {"the new file's identity", [](fake_install_folder& f) { f.errors["identity"] = {5}; },
         "の属性を読めません（エラー 5）"},
        {"the record cannot be made", [](fake_install_folder& f) { f.errors["open"] = {0, 0, 5}; },
         "mivo_xls\\" + std::string(record.begin(), record.end()) + " を作れません（エラー 5）"},
        {"the record taken already", [](fake_install_folder& f) { f.add_file(record_path, "planted"); },
         " を作れません（エラー 183）"},
        {"the record cannot be written", [](fake_install_folder& f) { f.errors["write"] = {0, 112}; },
         std::string(record.begin(), record.end()) + " に書き込めません（エラー 112）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        c.fail(folder);
        // Noted before the write, since a record that was there already is not the write's to
        // delete: it has to be left with its bytes as they were, while a half-made record of its
        // own has to go.
        bool planted = folder.nodes.count(record_path) > 0;
        Failure failure = failure_of([&] { mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record); });
        // Without this, a message shorter than the expected end would make the unsigned
        // subtraction wrap and `substr` throw, hiding the message.
        ASSERT_GE(failure.description.size(), c.says.size()) << failure.description;
        EXPECT_EQ(failure.description.substr(failure.description.size() - c.says.size()), c.says);
        std::vector<std::string> left{"dir_data.txt=old"};
        if (planted) left.push_back(std::string(record.begin(), record.end()) + "=planted");
        EXPECT_EQ(contents(folder), left);
        EXPECT_FALSE(folder.holds_anything());
    }
}

// What the install folder holds after a write with a record and what
// `meanwhile` did to it.
struct undo_case {
    const char* what;
    bool old_file;  // the write replaced one
    // May be empty, for an undo right after the write; the loop tests it before the call.
    std::function<void(fake_install_folder&)> meanwhile;
    mivo::setup::undone outcome;
    std::vector<std::string> left;
};

TEST(InstallFolder, AnUndoTouchesOnlyTheFileItsOwnWriteMade) {
    using mivo::setup::undone;
    // Writing through `add_file` gives the name a new ID, so to the undo it is another file even
    // though the path is the same.
    auto plant = [](fake_install_folder& f) { f.add_file(settings, "another's"); };
    auto take_away = [](fake_install_folder& f) { f.nodes.erase(settings); };
    const undo_case cases[] = {
        {"its edit is put back", true, nullptr, undone::put_back, {"dir_data.txt=old"}},
        {"its new file is removed", false, nullptr, undone::removed, {}},
        {"another file put at the name after an edit stays", true, plant, undone::not_ours,
         {"dir_data.txt=another's"}},
        {"another file put at the name after a new file stays", false, plant, undone::not_ours,
         {"dir_data.txt=another's"}},
        {"its edit taken away: the old file goes back to the empty name", true, take_away, undone::put_back,
         {"dir_data.txt=old"}},
        {"its new file taken away: nothing to do", false, take_away, undone::nothing, {}},
        {"the same file ID on another volume is another file", true,
         [](fake_install_folder& f) { f.nodes.at(settings).volume += 1; }, undone::not_ours, {"dir_data.txt=new"}},
        {"another file ID on the same volume is another file", true,
         [](fake_install_folder& f) { f.nodes.at(settings).id += 1000; }, undone::not_ours, {"dir_data.txt=new"}},
        {"no record: the write never got as far", true, [](fake_install_folder& f) { f.nodes.erase(record_path); },
         undone::nothing, {"dir_data.txt=new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        // Set before the write, so the text travels twice: from the old file to the new one, then
        // from the new one to the file the undo makes.
        folder.nodes.at(settings).permissions = "the old file's";
        if (!c.old_file) folder.nodes.erase(settings);
        mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record);
        if (c.meanwhile) c.meanwhile(folder);
        EXPECT_EQ(mivo::setup::undo_write(folder, install, L"dir_data.txt", record), c.outcome);
        EXPECT_EQ(contents(folder), c.left) << "the record goes, and nothing else is left";
        // Where the file was taken away there is nothing to carry the permissions back from, so
        // they are checked only for an undisturbed undo.
        if (c.outcome == undone::put_back && !c.meanwhile) {
            // Those the write carried over to its file, carried back.
            EXPECT_EQ(folder.nodes.at(settings).permissions, "the old file's");
        }
        EXPECT_FALSE(folder.holds_anything());
    }
    fake_install_folder no_folder;
    EXPECT_EQ(mivo::setup::undo_write(no_folder, install, L"dir_data.txt", record), undone::nothing);
}

TEST(InstallFolder, ARecordIsReadAsWrittenOrNotAtAll) {
    using mivo::setup::undone;
    fake_install_folder base = installed();
    // A fresh `installed()` gives its file the same ID each time, so this text, taken from one
    // tree, also names the file in the trees made below. That lets the test write records by hand
    // without running a write.
    const std::string ours = identity_text(base.nodes.at(settings));
    const struct {
        const char* what;
        std::string text;
        // `+` with nothing after it and `-` are different records: the first puts back an empty
        // file, the second removes the file. A text that is neither form is refused whole instead
        // of being read in part.
        bool read;  // else refused, the file untouched
        std::string left;
    } cases[] = {
        {"with the old bytes", ours + "+older", true, "older"},
        {"with an empty old file", ours + "+", true, ""},
        {"no old file", ours + "-", true, ""},
        {"no mark", ours, false, "old"},
        {"a mark and more", ours + "-x", false, "old"},
        {"another mark", ours + "*old", false, "old"},
        {"short", ours.substr(0, 23) + "-", false, "old"},
        {"not hex", "g" + ours.substr(1) + "-", false, "old"},
        {"empty", "", false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        folder.add_file(record_path, c.text);
        Failure failure = failure_of([&] { mivo::setup::undo_write(folder, install, L"dir_data.txt", record); });
        if (c.read) {
            EXPECT_EQ(failure.code, 0) << failure.description;
            // An empty text does not get here, as it is among the refused ones; `back` on it would
            // be undefined.
            if (c.text.back() == '-') {
                EXPECT_FALSE(folder.nodes.count(settings));
            } else {
                EXPECT_EQ(folder.nodes.at(settings).bytes, c.left);
            }
        } else {
            EXPECT_EQ(failure.code, 13);
            EXPECT_EQ(failure.description, "C:\\Program Files\\mivo_xls\\" + std::string(record.begin(), record.end()) +
                                               " を読めません。ほかのファイルには触れません（エラー 13）");
            // A damaged record cannot say whose file this is, so the undo leaves the file alone
            // and reports 13, though it does remove the record.
            EXPECT_EQ(folder.nodes.at(settings).bytes, "old");
        }
        EXPECT_FALSE(folder.nodes.count(record_path)) << "the record goes";
    }
    // A record past the largest settings file and its identity is none.
    fake_install_folder big = installed();
    // The largest record is 24 characters of identity, the mark and 1,048,576 old bytes: 1,048,601
    // in all. It has to be readable, or an edit of the largest settings file could not be undone;
    // one byte more gives 223.
    big.add_file(record_path, ours + "+" + std::string(1 << 20, 'x'));
    EXPECT_NO_THROW(mivo::setup::undo_write(big, install, L"dir_data.txt", record));
    big.add_file(record_path, ours + "+" + std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(failure_of([&] { mivo::setup::undo_write(big, install, L"dir_data.txt", record); }).code, 223);
}

TEST(InstallFolder, AnUndoThatFailsSaysWhatItLeft) {
    const std::string path = "C:\\Program Files\\mivo_xls\\dir_data.txt";
    const std::string record_text(record.begin(), record.end());
    const struct {
        const char* what;
        std::function<void(fake_install_folder&)> fail;
        std::string says;
        std::string left;  // dir_data.txt's bytes, "" none
        // True where the failure concerns the record itself. From then on it is false, even when
        // the undo fails: the record is removed before the file is touched, so a second undo would
        // find nothing to go by.
        bool record_left;
    } cases[] = {
        {"the record cannot be opened", [](fake_install_folder& f) { f.errors["open"] = {5}; },
         "mivo_xls\\" + record_text + " を開けません（エラー 5）", "new", true},
        {"the record is a link", [](fake_install_folder& f) { f.nodes.at(record_path).reparse_point = true; },
         record_text + " はリンク（再解析ポイント）です。削除しません（エラー 4393）", "new", true},
        {"the record cannot be read", [](fake_install_folder& f) { f.errors["read"] = {5}; },
         record_text + " を読めません（エラー 5）", "new", true},
        {"the record cannot be removed", [](fake_install_folder& f) { f.errors["remove"] = {5}; },
         record_text + " を削除できません（エラー 5）", "new", true},
        {"the file is held", [](fake_install_folder& f) { f.nodes.at(settings).held_elsewhere = true; },
         held_message(path), "new", false},
        {"the file cannot be opened", [](fake_install_folder& f) { f.errors["open"] = {0, 5}; },
         path + " を開けません（エラー 5）", "new", false},
        {"the file's identity", [](fake_install_folder& f) { f.errors["identity"] = {5}; },
         path + " の属性を読めません（エラー 5）", "new", false},
        {"the old bytes' file cannot be made", [](fake_install_folder& f) { f.errors["open"] = {0, 0, 5}; },
         " を作れません（エラー 5）", "new", false},
        {"the old bytes cannot be written", [](fake_install_folder& f) { f.errors["write"] = {112}; },
         path + " を元に戻せません。ファイルはそのままです（エラー 112）", "new", false},
        {"the permissions cannot be carried", [](fake_install_folder& f) { f.errors["copy_permissions"] = {5}; },
         path + " を元に戻せません。ファイルはそのままです（エラー 5）", "new", false},
        {"its file cannot be deleted", [](fake_install_folder& f) { f.errors["remove"] = {0, 5}; },
         path + " を元に戻せません。ファイルはそのままです（エラー 5）", "new", false},
        {"a file planted between the delete and the rename",
         [](fake_install_folder& f) { f.before_renames = {[&f] { f.add_file(settings, "another's"); }}; },
         path + " を元に戻せません。元の内容は *", "another's", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_install_folder folder = installed();
        mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record);
        // Set after the write, so the queued errors and hooks meet the undo's calls and not the
        // write's.
        c.fail(folder);
        Failure failure = failure_of([&] { mivo::setup::undo_write(folder, install, L"dir_data.txt", record); });
        std::string says = c.says;
        std::size_t star = says.find('*');
        // What follows the `*` is a varying name, so the search uses the text before it; the full
        // message is compared below, once the name is known.
        if (star != std::string::npos) says = says.substr(0, star);
        EXPECT_NE(failure.description.find(says), std::string::npos) << failure.description;
        EXPECT_EQ(folder.nodes.at(settings).bytes, c.left);
        EXPECT_EQ(folder.nodes.count(record_path) > 0, c.record_left);
        if (star != std::string::npos) {
            // The old bytes are kept beside it, under the name the message gives.
            std::vector<std::string> left = contents(folder);
            ASSERT_EQ(left.size(), 2u);
            EXPECT_EQ(left[1].substr(left[1].size() - 8), ".tmp=old");
            // Cuts the four characters of `=old`, which leaves the name with its `.tmp`.
            std::string kept = "C:\\Program Files\\mivo_xls\\" + left[1].substr(0, left[1].size() - 4);
            EXPECT_EQ(failure.description, path + " を元に戻せません。元の内容は " + kept +
                                               " に残しました（エラー 183）");
        } else if (!c.record_left) {
            EXPECT_EQ(contents(folder).size(), 1u) << "nothing of the undo's own left";
        }
        EXPECT_FALSE(folder.holds_anything());
    }
}

TEST(InstallFolder, ACommitRemovesTheRecordOnly) {
    fake_install_folder folder = installed();
    mivo::setup::write_file_bytes(folder, install, L"dir_data.txt", "new", record);
    // The step that ends an install for good: once the record is gone, an undo has nothing to go
    // by and leaves the new file in place.
    mivo::setup::forget_write(folder, install, record);
    EXPECT_EQ(contents(folder), std::vector<std::string>{"dir_data.txt=new"});
    mivo::setup::forget_write(folder, install, record);  // none: no failure
    fake_install_folder no_folder;
    mivo::setup::forget_write(no_folder, install, record);
    fake_install_folder failing = installed();
    // The text `x` is no valid record, yet the failure expected is that of the delete: forgetting
    // a write does not depend on what the record says.
    failing.add_file(record_path, "x");
    failing.errors["remove"] = {5};
    EXPECT_EQ(failure_of([&] { mivo::setup::forget_write(failing, install, record); }).description,
              "C:\\Program Files\\mivo_xls\\" + std::string(record.begin(), record.end()) + " を削除できません（エラー 5）");
    // The queued error is used up, so the second link alone causes the refusal. A record is held
    // to the same rule as the settings file: one with another name is not deleted.
    failing.nodes.at(record_path).links = 2;
    EXPECT_EQ(failure_of([&] { mivo::setup::forget_write(failing, install, record); }).code, 4393);
    EXPECT_TRUE(failing.nodes.count(record_path));
    EXPECT_FALSE(failing.holds_anything());
}

}  // namespace
