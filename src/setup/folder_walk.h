#pragma once

// Reaching the install folder by handles, one name at a time from its drive
// or share down, so that the folder the custom action writes in is the one
// it checked, whatever is renamed or swapped meanwhile: every folder on the
// way must be a folder and no link (reparse point, junction), and the
// folder reached must be owned by an administrator, the system or the
// account the action runs as, and be where its path says (the path the
// system gives for what the handle has open). The order of the checks and
// what each refuses, apart from the system calls, so every refusal can be
// played through on any host.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mivo::setup {

/// A whole folder path cut into the root it starts from (`C:\`,
/// `\\server\share\`) and the names below it.
struct folder_parts {
    std::wstring root;
    std::vector<std::wstring> names;
};

/// The parts of `folder`; nothing when it is not whole (a drive letter and
/// `:\`, or `\\server\share`) or one of its names is empty, `.` or `..`.
/// Backslashes at its end are dropped.
std::optional<folder_parts> parts_of(const std::wstring& folder);

/// `root` and the first `count` names of `parts`, as a path with no
/// backslash at its end (except a drive's root).
std::wstring joined(const folder_parts& parts, std::size_t count);

/// A path as GetFinalPathNameByHandleW gives it with VOLUME_NAME_DOS
/// (`\\?\C:\a`, `\\?\UNC\server\share\a`) as it is written elsewhere
/// (`C:\a`, `\\server\share\a`), without a backslash at its end (except a
/// drive's root).
std::wstring plain_final_path(const std::wstring& final);

/// Administrators, SYSTEM, TrustedInstaller, or `own`, the account the
/// action runs as (which is the system, or the administrator installing).
bool trusted_owner(const std::string& owner, const std::string& own);

/// What the system says of a folder just opened (the name itself, never
/// what a link there points to).
struct folder_facts {
    bool found = true;  // false: no such name there
    bool directory = true;
    bool reparse_point = false;
};

/// The system calls of a walk. Any other failure to open is raised by the
/// platform as a Failure with the system's error.
class folder_steps {
public:
    virtual ~folder_steps() = default;
    /// Opens `root`; it becomes the current folder.
    virtual folder_facts open_root(const std::wstring& root) = 0;
    /// Opens `name` in the current folder; when found, it becomes the
    /// current folder.
    virtual folder_facts open_child(const std::wstring& name) = 0;
    /// The owner of the current folder, as "S-1-..."; empty when unknown.
    virtual std::string owner() = 0;
    /// The current folder's path as GetFinalPathNameByHandleW gives it;
    /// nothing when the system gives none.
    virtual std::optional<std::wstring> final_path() = 0;
    /// Whether two paths name the same, as the system compares names.
    virtual bool same_path(const std::wstring& a, const std::wstring& b) = 0;
};

/// How a walk ended.
struct walk_result {
    enum class ends {
        reached,    // the folder is the current one, and checked
        missing,    // a name is not there: the current folder is the nearest above it, checked
        refused,    // see `why`
    } end = ends::reached;
    enum class refusal {
        none,
        not_folder,   // a name on the way is a file
        link,         // a folder on the way, or the folder, is a reparse point
        owner,        // the folder's owner is not trusted (trusted_owner)
        elsewhere,    // the current folder's final path is not its path
        unknown_path, // the system gives no final path
    } why = refusal::none;
    std::wstring folder;      // the folder the end names: reached, nearest, or refused
    std::wstring found_path;  // elsewhere: where the system says it is
    std::string owner;        // owner: the folder's owner, as "S-1-..."
};

/// Opens `parts` name by name. Each folder on the way, the last one too,
/// must be found as a folder that is no reparse point; the last one found
/// must be where its path says; the folder itself, when reached, must
/// have a trusted owner.
walk_result walk_to(folder_steps& steps, const folder_parts& parts, const std::string& own);

/// What the system says of a file opened in the folder reached (the name
/// itself, never what a link there points to).
struct file_facts {
    bool reparse_point = false;
    bool directory = false;
    unsigned long links = 1;                // its names (hard links)
    std::optional<std::wstring> final_path;  // as GetFinalPathNameByHandleW gives it
};

enum class file_refusal {
    none,
    link,          // a reparse point
    folder,        // a folder, not a file
    hard_links,    // a file with other names too
    elsewhere,     // its final path is not `name` in the folder's
    unknown_path,  // the system gives no final path
};

/// Why the file opened as `name` in the folder whose final path is
/// `folder_final` is not that folder's own plain file: a Unix link under
/// Wine, which Wine does not report as a reparse point, resolves elsewhere.
file_refusal file_out_of_place(folder_steps& steps, const file_facts& file,
                               const std::wstring& folder_final, const std::wstring& name);

}  // namespace mivo::setup
