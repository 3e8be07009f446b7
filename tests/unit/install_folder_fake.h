#pragma once

// An in-memory folder tree behind install_folder_calls, as the system
// answers the installer's calls by handle: folders and files by full path,
// links as the system shows them (a reparse point, or a final path
// elsewhere, as a Unix link under Wine is), hard links, owners, and any call
// made to fail with a Windows error.

#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "setup/install_folder.h"

namespace mivo::testing {

/// The system's codes the fake gives, as numbers: the steps' own names for
/// them are what the tests check.
namespace error {
inline constexpr std::uint32_t file_not_found = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t access_denied = 5;    // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t sharing_violation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t already_exists = 183;  // ERROR_ALREADY_EXISTS
inline constexpr std::uint32_t file_too_large = 223;  // ERROR_FILE_TOO_LARGE
}  // namespace error

using setup::held;
using setup::open_mode;

/// A folder or a file of the tree.
struct fake_node {
    bool folder = false;
    std::string bytes;                     // a file's
    std::string owner = "S-1-5-32-544";    // Administrators
    bool reparse_point = false;
    unsigned long links = 1;
    std::optional<std::wstring> final;     // where the system says it is; its own path when not set
    bool no_final = false;                 // the system gives no final path
    std::string permissions = "inherited";  // what copy_permissions carries over
    std::uint32_t volume = 0x4d49564f;      // the identity the system gives it
    std::uint64_t id = 0;
    // Another program holds it open, sharing reading only: no handle that
    // would delete or write it opens, no rename goes over it.
    bool held_elsewhere = false;
};

class fake_install_folder final : public setup::install_folder_calls {
public:
    /// Full paths ("C:\\", "C:\\a", "C:\\a\\dir_data.txt"), compared as the
    /// system compares names.
    std::map<std::wstring, fake_node> nodes;
    /// Errors the calls give, by the call's name ("open", "facts", "read",
    /// "write", "copy_permissions", "rename", "remove", "random",
    /// "identity"), one for
    /// each call in turn; 0 lets it do what it would.
    std::map<std::string, std::deque<std::uint32_t>> errors;
    /// Run before each rename in turn, as another program may change the
    /// folder meanwhile: take the old file away, or plant one.
    std::deque<std::function<void()>> before_renames;
    std::map<std::wstring, std::wstring> long_forms;  // short paths (PROGRA~1) and their long form
    std::string account = "S-1-5-21-0-0-0-1000";
    std::vector<int> waits;
    std::vector<std::wstring> opened;  // every name opened in the folder, in turn

    /// A folder and the folders above it, owned by Administrators.
    void add_folder(const std::wstring& path) {
        for (std::size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1))
            nodes[path.substr(0, cut + 1 == 3 ? 3 : cut)].folder = true;
        nodes[path].folder = true;
    }
    void add_file(const std::wstring& path, const std::string& bytes) {
        add_folder(path.substr(0, path.find_last_of(L'\\')));
        nodes[path].bytes = bytes;
        nodes[path].id = ++ids_;
    }
    /// The paths of the tree below `folder`, files and folders.
    std::vector<std::wstring> below(const std::wstring& folder) const {
        std::vector<std::wstring> found;
        for (const auto& [path, node] : nodes)
            if (path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + L"\\") == 0)
                found.push_back(path);
        return found;
    }
    /// Whether a file is still held open.
    bool holds_anything() const {
        for (const auto& path : files_)
            if (path) return true;
        return false;
    }

    // The walk.
    setup::folder_facts open_root(const std::wstring& root) override { return enter(root); }
    setup::folder_facts open_child(const std::wstring& name) override { return enter(inside(name)); }
    std::string owner() override { return folder_.empty() ? "" : node(folder_).owner; }
    std::optional<std::wstring> final_path() override {
        if (folder_.empty()) return std::nullopt;  // no drive: nothing open
        return final_of(folder_);
    }
    bool same_path(const std::wstring& a, const std::wstring& b) override { return key(a) == key(b); }

    // The files.
    std::wstring long_form(const std::wstring& folder) override {
        auto found = long_forms.find(folder);
        return found == long_forms.end() ? folder : found->second;
    }
    std::string own_account() override { return account; }
    bool holds_folder() const override { return !folder_.empty(); }
    std::uint32_t open(held which, const std::wstring& name, open_mode mode) override {
        close(which);
        opened.push_back(name);
        if (std::uint32_t failed = next_error("open")) return failed;
        std::wstring path = inside(name);
        fake_node* there = find(path);
        bool makes = mode == open_mode::make_file || mode == open_mode::probe_file || mode == open_mode::probe_folder;
        if (makes) {
            if (there) return error::already_exists;
            fake_node made;
            made.folder = mode == open_mode::probe_folder;
            made.id = ++ids_;
            nodes[path] = made;
            delete_on_close_[index(which)] = mode == open_mode::probe_file;
        } else if (!there) {
            return error::file_not_found;
        } else if (there->held_elsewhere &&
                   (mode == open_mode::claim || mode == open_mode::remove || mode == open_mode::record)) {
            return error::sharing_violation;
        }
        files_[index(which)] = path;
        return 0;
    }
    void close(held which) override {
        auto& path = files_[index(which)];
        if (path && delete_on_close_[index(which)]) erase(*path);
        delete_on_close_[index(which)] = false;
        path.reset();
    }
    std::uint32_t facts(held which, setup::file_facts& facts) override {
        if (std::uint32_t failed = next_error("facts")) return failed;
        const fake_node& file = node(path_of(which));
        facts.reparse_point = file.reparse_point;
        facts.directory = file.folder;
        facts.links = file.links;
        facts.final_path = final_of(path_of(which));
        return 0;
    }
    std::uint32_t identity(held which, setup::file_identity& id) override {
        if (std::uint32_t failed = next_error("identity")) return failed;
        const fake_node& file = node(path_of(which));
        id.volume = file.volume;
        id.file = file.id;
        return 0;
    }
    std::uint32_t read_all(held which, std::size_t largest, std::string& bytes) override {
        if (std::uint32_t failed = next_error("read")) return failed;
        const fake_node& file = node(path_of(which));
        if (file.bytes.size() > largest) return error::file_too_large;
        bytes = file.bytes;
        return 0;
    }
    std::uint32_t write_all(held which, const std::string& bytes) override {
        if (std::uint32_t failed = next_error("write")) return failed;
        node(path_of(which)).bytes = bytes;
        return 0;
    }
    std::uint32_t copy_permissions(held from, held to) override {
        if (std::uint32_t failed = next_error("copy_permissions")) return failed;
        node(path_of(to)).permissions = node(path_of(from)).permissions;
        return 0;
    }
    std::uint32_t rename(held which, const std::wstring& name, bool replace) override {
        if (!before_renames.empty()) {
            auto change = before_renames.front();
            before_renames.pop_front();
            if (change) change();
        }
        if (std::uint32_t failed = next_error("rename")) return failed;
        std::wstring to = inside(name);
        if (find(to) && !replace) return error::already_exists;
        // The system renames over no file that is open, by anyone.
        for (const auto& path : files_)
            if (path && key(*path) == key(to)) return error::access_denied;
        if (fake_node* target = find(to); target && target->held_elsewhere) return error::access_denied;
        fake_node moved = node(path_of(which));
        erase(path_of(which));
        erase(to);
        nodes[to] = moved;
        files_[index(which)] = to;
        return 0;
    }
    std::uint32_t remove(held which) override {
        if (std::uint32_t failed = next_error("remove")) return failed;
        erase(path_of(which));
        return 0;
    }
    bool random_bytes(unsigned char* out, std::size_t count) override {
        if (next_error("random")) return false;
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(++random_ * 37);
        return true;
    }
    void wait(int attempt) override { waits.push_back(attempt); }

private:
    // A name compared as the system compares names: case folded, the
    // root's backslash kept.
    static std::wstring key(const std::wstring& path) {
        std::wstring folded;
        for (wchar_t c : path) folded += static_cast<wchar_t>(std::towupper(c));
        return folded;
    }
    fake_node* find(const std::wstring& path) {
        for (auto& [name, node] : nodes)
            if (key(name) == key(path)) return &node;
        return nullptr;
    }
    fake_node& node(const std::wstring& path) {
        fake_node* found = find(path);
        if (!found) throw Failure{-1, "the fake has no node for a handle held"};
        return *found;
    }
    void erase(const std::wstring& path) {
        for (auto at = nodes.begin(); at != nodes.end(); ++at)
            if (key(at->first) == key(path)) {
                nodes.erase(at);
                return;
            }
    }
    std::optional<std::wstring> final_of(const std::wstring& path) {
        const fake_node& found = node(path);
        if (found.no_final) return std::nullopt;
        return found.final ? *found.final : L"\\\\?\\" + path;
    }
    setup::folder_facts enter(const std::wstring& path) {
        setup::folder_facts facts;
        fake_node* found = find(path);
        if (!found) {
            facts.found = false;
            return facts;
        }
        folder_ = path;
        facts.directory = found->folder;
        facts.reparse_point = found->reparse_point;
        return facts;
    }
    std::wstring inside(const std::wstring& name) const {
        return folder_ + (folder_.back() == L'\\' ? L"" : L"\\") + name;
    }
    static std::size_t index(held which) { return static_cast<std::size_t>(which); }
    const std::wstring& path_of(held which) {
        if (!files_[index(which)]) throw Failure{-1, "the fake holds no such file"};
        return *files_[index(which)];
    }
    std::uint32_t next_error(const std::string& call) {
        auto& queue = errors[call];
        if (queue.empty()) return 0;
        std::uint32_t error = queue.front();
        queue.pop_front();
        return error;
    }

    std::wstring folder_;
    std::optional<std::wstring> files_[3];
    bool delete_on_close_[3] = {};
    unsigned random_ = 0;
    std::uint64_t ids_ = 0;
};

/// The Failure `step` raises; a Failure with code 0 when it raises none.
inline Failure failure_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const Failure& failure) {
        return failure;
    }
    return {};
}

}  // namespace mivo::testing
