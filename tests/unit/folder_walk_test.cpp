// The walk to the install folder by handles (src/setup/folder_walk.h),
// played through on a made-up disk: which folder each check refuses, and
// what the system's paths are taken for.

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/folder_walk.h"

namespace {

using mivo::setup::file_facts;
using mivo::setup::file_refusal;
using mivo::setup::folder_facts;
using mivo::setup::folder_parts;
using mivo::setup::walk_result;
using ends = walk_result::ends;
using refusal = walk_result::refusal;

constexpr const char* administrators = "S-1-5-32-544";
constexpr const char* system_account = "S-1-5-18";
constexpr const char* trusted_installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* installer_account = "S-1-5-21-0-0-0-1000";
constexpr const char* a_user = "S-1-5-21-1004336348-1177238915-682003330-1107";

// One folder or file of the made-up disk.
struct disk_node {
    disk_node(bool directory = true, bool reparse_point = false, std::string owner = administrators,
                  std::wstring final = L"", bool no_final = false)
        : directory(directory), reparse_point(reparse_point), owner(std::move(owner)),
          final(std::move(final)), no_final(no_final) {}
    bool directory;
    bool reparse_point;
    std::string owner;
    std::wstring final;  // what GetFinalPathNameByHandleW gives; empty: \\?\ and its path
    bool no_final;
};

// A disk of paths; opening a name gives the node of the path below the
// current one. Records what it opened.
class fake_disk final : public mivo::setup::folder_steps {
public:
    explicit fake_disk(std::map<std::wstring, disk_node> nodes) : nodes_(std::move(nodes)) {}
    folder_facts open_root(const std::wstring& root) override { return open(root); }
    folder_facts open_child(const std::wstring& name) override {
        return open(current_ + (current_.back() == L'\\' ? L"" : L"\\") + name);
    }
    std::string owner() override { return nodes_.at(current_).owner; }
    std::optional<std::wstring> final_path() override {
        const disk_node& node = nodes_.at(current_);
        if (node.no_final) return std::nullopt;
        return node.final.empty() ? L"\\\\?\\" + current_ : node.final;
    }
    bool same_path(const std::wstring& a, const std::wstring& b) override {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::towupper(a[i]) != std::towupper(b[i])) return false;
        return true;
    }
    std::vector<std::wstring> opened;

private:
    folder_facts open(const std::wstring& path) {
        // As the platform gives them: the defaults, and what differs.
        folder_facts facts;
        auto found = nodes_.find(path);
        if (found == nodes_.end()) {
            facts.found = false;
            return facts;
        }
        opened.push_back(path);
        current_ = path;
        if (!found->second.directory) facts.directory = false;
        if (found->second.reparse_point) facts.reparse_point = true;
        return facts;
    }
    std::map<std::wstring, disk_node> nodes_;
    std::wstring current_;
};

// Program Files, with mivo_xls in it, and changes.
std::map<std::wstring, disk_node> disk(std::map<std::wstring, disk_node> changes = {}) {
    std::map<std::wstring, disk_node> nodes = {
        {L"C:\\", disk_node(true, false, trusted_installer)},
        {L"C:\\Program Files", disk_node(true, false, trusted_installer)},
        {L"C:\\Program Files\\mivo_xls", disk_node(true, false, system_account)},
    };
    for (auto& [path, node] : changes) nodes.insert_or_assign(path, node);
    return nodes;
}

disk_node link_to(const wchar_t* final) { return disk_node(true, false, administrators, final); }
disk_node reparse_point() { return disk_node(true, true); }
disk_node owned_by(const char* owner) { return disk_node(true, false, owner); }

struct walk_case {
    const char* name;
    std::map<std::wstring, disk_node> disk;
    const wchar_t* folder;
    ends end;
    refusal why;
    const wchar_t* named;  // the folder the result names
    const wchar_t* found = L"";
};

TEST(FolderWalk, EachFolderOnTheWayIsCheckedAndTheOneReachedToo) {
    const wchar_t* install = L"C:\\Program Files\\mivo_xls";
    const walk_case cases[] = {
        {"plain folders", disk(), install, ends::reached, refusal::none, install},
        {"a final backslash", disk(), L"C:\\Program Files\\mivo_xls\\", ends::reached, refusal::none, install},
        {"the final path in other case", disk({{install, link_to(L"\\\\?\\C:\\PROGRAM FILES\\MIVO_XLS")}}),
         install, ends::reached, refusal::none, install},
        {"the folder is a junction", disk({{install, reparse_point()}}), install, ends::refused,
         refusal::link, install},
        {"a parent is a junction", disk({{L"C:\\Program Files", reparse_point()}}), install,
         ends::refused, refusal::link, L"C:\\Program Files"},
        {"the drive's root is a reparse point", disk({{L"C:\\", reparse_point()}}), install,
         ends::refused, refusal::link, L"C:\\"},
        {"a parent is a file", disk({{L"C:\\Program Files", disk_node(false)}}), install, ends::refused,
         refusal::not_folder, L"C:\\Program Files"},
        {"the folder is a file", disk({{install, disk_node(false)}}), install, ends::refused,
         refusal::not_folder, install},
        {"a file and a reparse point: a file first", disk({{install, disk_node(false, true)}}), install,
         ends::refused, refusal::not_folder, install},
        {"a Unix link for the folder", disk({{install, link_to(L"\\\\?\\C:\\evil")}}), install,
         ends::refused, refusal::elsewhere, install, L"C:\\evil"},
        {"a Unix link for a parent",
         disk({{install, link_to(L"\\\\?\\C:\\evil\\mivo_xls")}}), install, ends::refused,
         refusal::elsewhere, install, L"C:\\evil\\mivo_xls"},
        {"a longer final path", disk({{install, link_to(L"\\\\?\\C:\\Program Files\\mivo_xls2")}}),
         install, ends::refused, refusal::elsewhere, install, L"C:\\Program Files\\mivo_xls2"},
        {"no final path", disk({{install, disk_node(true, false, administrators, L"", true)}}), install,
         ends::refused, refusal::unknown_path, install},
        {"owned by a user", disk({{install, owned_by(a_user)}}), install, ends::refused,
         refusal::owner, install, L"S-1-5-21-1004336348-1177238915-682003330-1107"},
        {"no owner known", disk({{install, owned_by("")}}), install, ends::refused, refusal::owner, install},
        {"owned by the account installing", disk({{install, owned_by(installer_account)}}), install,
         ends::reached, refusal::none, install},
        {"a parent owned by a user is no refusal", disk({{L"C:\\Program Files", owned_by(a_user)}}),
         install, ends::reached, refusal::none, install},
        {"not there yet: the nearest folder above", disk(), L"C:\\Program Files\\mivo_xls\\new\\deeper",
         ends::missing, refusal::none, install},
        {"not there yet, the nearest owned by a user",
         disk({{install, owned_by(a_user)}}), L"C:\\Program Files\\mivo_xls\\new", ends::missing,
         refusal::none, install},
        {"not there yet, the nearest a Unix link",
         disk({{install, link_to(L"\\\\?\\C:\\evil")}}), L"C:\\Program Files\\mivo_xls\\new",
         ends::refused, refusal::elsewhere, install, L"C:\\evil"},
        {"not there yet, a parent a junction", disk({{install, reparse_point()}}),
         L"C:\\Program Files\\mivo_xls\\new", ends::refused, refusal::link, install},
        {"not there yet, under the drive's root given without its backslash",
         disk({{L"C:\\", disk_node(true, false, trusted_installer, L"\\\\?\\C:")}}), L"C:\\Apps\\mivo",
         ends::missing, refusal::none, L"C:\\"},
        {"no such drive", disk(), L"D:\\mivo", ends::missing, refusal::none, L"D:\\"},
        {"the drive itself", disk(), L"C:\\", ends::reached, refusal::none, L"C:\\"},
        {"a share",
         {{L"\\\\server\\share\\", {true, false, administrators, L"\\\\?\\UNC\\server\\share\\"}},
          {L"\\\\server\\share\\apps", {true, false, administrators, L"\\\\?\\UNC\\server\\share\\apps"}}},
         L"\\\\server\\share\\apps", ends::reached, refusal::none, L"\\\\server\\share\\apps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_disk steps(c.disk);
        auto parts = mivo::setup::parts_of(c.folder);
        ASSERT_TRUE(parts.has_value());
        walk_result result = mivo::setup::walk_to(steps, *parts, installer_account);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.why, c.why);
        EXPECT_EQ(result.folder, c.named);
        // Where the system says the folder is, or the owner refused.
        EXPECT_EQ(c.why == refusal::owner ? std::wstring(result.owner.begin(), result.owner.end())
                                          : result.found_path,
                  c.found);
    }
}

TEST(FolderWalk, ARefusalStopsTheWalkAndAMissingNameEndsIt) {
    const struct {
        const char* name;
        std::map<std::wstring, disk_node> disk;
        const wchar_t* folder;
        std::vector<std::wstring> opened;
    } cases[] = {
        {"all the way", disk(), L"C:\\Program Files\\mivo_xls",
         {L"C:\\", L"C:\\Program Files", L"C:\\Program Files\\mivo_xls"}},
        {"a junction halfway", disk({{L"C:\\Program Files", reparse_point()}}),
         L"C:\\Program Files\\mivo_xls", {L"C:\\", L"C:\\Program Files"}},
        {"a file at the root", disk({{L"C:\\", disk_node(false)}}), L"C:\\Program Files\\mivo_xls", {L"C:\\"}},
        {"a name missing", disk(), L"C:\\Program Files\\new\\mivo_xls",
         {L"C:\\", L"C:\\Program Files"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_disk steps(c.disk);
        mivo::setup::walk_to(steps, *mivo::setup::parts_of(c.folder), installer_account);
        EXPECT_EQ(steps.opened, c.opened);
    }
}

TEST(FolderWalk, OnlyWholeFolderPathsAreCutIntoParts) {
    const struct {
        const wchar_t* folder;
        bool whole;
        const wchar_t* root;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"C:\\Program Files\\mivo_xls", true, L"C:\\", {L"Program Files", L"mivo_xls"}},
        {L"c:\\a\\", true, L"c:\\", {L"a"}},
        {L"Z:\\a\\\\", true, L"Z:\\", {L"a"}},
        {L"A:\\a", true, L"A:\\", {L"a"}},
        {L"a:\\a", true, L"a:\\", {L"a"}},
        {L"z:\\a", true, L"z:\\", {L"a"}},
        {L"C", false, L"", {}},
        {L"C:\\a\\\\\\", true, L"C:\\", {L"a"}},
        {L"C:\\", true, L"C:\\", {}},
        {L"C:", true, L"C:\\", {}},
        {L"\\\\server\\share\\apps\\mivo", true, L"\\\\server\\share\\", {L"apps", L"mivo"}},
        {L"\\\\server\\share", true, L"\\\\server\\share\\", {}},
        {L"\\\\server\\share\\", true, L"\\\\server\\share\\", {}},
        {L"C:a", false, L"", {}},
        {L"work\\data", false, L"", {}},
        {L"\\data", false, L"", {}},
        {L"", false, L"", {}},
        {L"1:\\a", false, L"", {}},
        {L"@:\\a", false, L"", {}},
        {L"[:\\a", false, L"", {}},
        {L"`:\\a", false, L"", {}},
        {L"{:\\a", false, L"", {}},
        {L"C:\\a\\\\b", false, L"", {}},
        {L"C:\\a\\..\\b", false, L"", {}},
        {L"C:\\a\\.\\b", false, L"", {}},
        {L"C:\\..", false, L"", {}},
        {L"\\\\server", false, L"", {}},
        {L"\\\\server\\", false, L"", {}},
        {L"\\\\\\share\\a", false, L"", {}},
        {L"\\\\server\\\\a", false, L"", {}},
        {L"\\\\server\\share\\\\a", false, L"", {}},
        {L"\\\\?\\C:\\a", false, L"", {}},
        {L"\\\\.\\C:\\a", false, L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.folder, c.folder + std::wcslen(c.folder)));
        auto parts = mivo::setup::parts_of(c.folder);
        ASSERT_EQ(parts.has_value(), c.whole);
        if (!parts) continue;
        EXPECT_EQ(parts->root, c.root);
        EXPECT_EQ(parts->names, c.names);
    }
}

TEST(FolderWalk, PathsJoinedAndFinalPathsWrittenAsElsewhere) {
    folder_parts drive{L"C:\\", {L"a", L"b"}};
    folder_parts share{L"\\\\s\\sh\\", {L"a"}};
    const struct {
        const folder_parts& parts;
        std::size_t count;
        const wchar_t* path;
    } joins[] = {
        {drive, 0, L"C:\\"}, {drive, 1, L"C:\\a"}, {drive, 2, L"C:\\a\\b"}, {drive, 3, L"C:\\a\\b"},
        {share, 0, L"\\\\s\\sh"}, {share, 1, L"\\\\s\\sh\\a"},
    };
    for (const auto& j : joins) EXPECT_EQ(mivo::setup::joined(j.parts, j.count), j.path);
    const struct {
        const wchar_t* final;
        const wchar_t* plain;
    } finals[] = {
        {L"\\\\?\\C:\\a", L"C:\\a"},
        {L"\\\\?\\C:\\", L"C:\\"},
        {L"\\\\?\\C:", L"C:\\"},
        {L"\\\\?\\C:a", L"C:a"},
        {L"\\\\?\\C:\\a\\", L"C:\\a"},
        {L"\\\\?\\C:\\a\\\\", L"C:\\a"},
        {L"\\\\?\\UNC\\s\\sh\\a", L"\\\\s\\sh\\a"},
        {L"\\\\?\\UNC\\s\\sh\\", L"\\\\s\\sh"},
        {L"C:\\a\\", L"C:\\a"},
        {L"\\", L"\\"},
        {L"C", L"C"},
        {L"a\\", L"a"},
        {L"", L""},
    };
    for (const auto& f : finals) EXPECT_EQ(mivo::setup::plain_final_path(f.final), f.plain);
}

TEST(FolderWalk, TheOwnerIsAnAdministratorTheSystemOrTheAccountInstalling) {
    const struct {
        std::string owner;
        bool trusted;
    } cases[] = {
        {administrators, true},
        {system_account, true},
        {trusted_installer, true},
        {installer_account, true},
        {a_user, false},
        {"S-1-5-32-545", false},  // Users
        {"S-1-1-0", false},       // Everyone
        {"S-1-5-11", false},      // Authenticated Users
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        EXPECT_EQ(mivo::setup::trusted_owner(c.owner, installer_account), c.trusted);
    }
    EXPECT_FALSE(mivo::setup::trusted_owner("", ""));
}

TEST(FolderWalk, AFileIsTheFoldersOwnPlainFileOrRefused) {
    const wchar_t* folder = L"\\\\?\\C:\\Program Files\\mivo_xls";
    const wchar_t* own = L"\\\\?\\C:\\Program Files\\mivo_xls\\dir_data.txt";
    auto file = [](bool reparse, bool directory, unsigned long links, std::optional<std::wstring> final) {
        file_facts facts;  // the defaults, and what differs
        if (reparse) facts.reparse_point = true;
        if (directory) facts.directory = true;
        if (links != 1) facts.links = links;
        facts.final_path = std::move(final);
        return facts;
    };
    const struct {
        const char* name;
        file_facts facts;
        const wchar_t* folder;
        file_refusal why;
    } cases[] = {
        {"a plain file", file(false, false, 1, own), folder, file_refusal::none},
        {"in other case", file(false, false, 1, L"\\\\?\\c:\\program files\\MIVO_XLS\\DIR_DATA.TXT"), folder,
         file_refusal::none},
        {"a link", file(true, false, 1, own), folder, file_refusal::link},
        {"a link that is a folder", file(true, true, 1, own), folder, file_refusal::link},
        {"a folder", file(false, true, 1, own), folder, file_refusal::folder},
        {"a hard link", file(false, false, 2, own), folder, file_refusal::hard_links},
        {"a Unix link", file(false, false, 1, L"\\\\?\\C:\\victim.txt"), folder, file_refusal::elsewhere},
        {"another name in the folder", file(false, false, 1, L"\\\\?\\C:\\Program Files\\mivo_xls\\other.txt"),
         folder, file_refusal::elsewhere},
        {"no final path", file(false, false, 1, std::nullopt), folder, file_refusal::unknown_path},
        {"in a drive's root", file(false, false, 1, L"\\\\?\\D:\\dir_data.txt"), L"\\\\?\\D:\\", file_refusal::none},
        {"in a share's root", file(false, false, 1, L"\\\\?\\UNC\\s\\sh\\dir_data.txt"), L"\\\\?\\UNC\\s\\sh\\",
         file_refusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_disk steps({});
        EXPECT_EQ(mivo::setup::file_out_of_place(steps, c.facts, c.folder, L"dir_data.txt"), c.why);
    }
}

}  // namespace
