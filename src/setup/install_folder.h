#pragma once

// dir_data.txt in the install folder, handled as the system may handle a
// file in a folder that users may reach: the folder is reached by handles,
// one name at a time, and refused when a link, a junction or a swapped
// folder is on the way or its owner is no administrator (folder_walk.h);
// the file is then opened, made, renamed and deleted relative to that one
// handle, never by its path again, and no link is ever followed. A new file
// is made under a name nobody can guess and renamed over the old one in one
// step, with the old file's attributes and permissions. A rollback undoes
// only what that write made, known by the new file's identity (its volume
// and file ID), never whatever has the name by then.
//
// The steps, what each refuses and the Japanese messages for the
// administrator are here, over install_folder_calls, the system's calls by
// handle: the Windows layer gives the real ones, the unit tests an
// in-memory folder tree that plays every case through, failures too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "setup/folder_walk.h"
#include "setup/windows_error.h"

namespace mivo::setup {

/// Settings are a few lines; anything larger is no settings file.
inline constexpr std::size_t largest_settings_file = 1 << 20;

/// The files the steps hold open in the folder the walk reached.
enum class held {
    file,         // dir_data.txt
    replacement,  // the new file beside it, or the probe of check_writable
    probe,        // a name looked for
};

/// A file as the system knows it, whatever its name: its volume's serial
/// number and its file ID.
struct file_identity {
    std::uint32_t volume;
    std::uint64_t file;
};

inline bool operator==(const file_identity& a, const file_identity& b) {
    return a.volume == b.volume && a.file == b.file;
}

/// What a file is opened for.
enum class open_mode {
    read,          // its bytes, shared for reading only
    copy,          // its bytes, attributes and permissions, shared with all
    claim,         // as a write and a rollback need it: to delete it, set its
                   // attributes and read its permissions, shared with all
    record,        // a write's record: to read and delete it, shared with none
    look_for,      // whether it is there: its attributes only, shared with all
    remove,        // to delete it, shared with all
    make_file,     // made new, nothing already there opened, to be written; shared with none
    probe_file,    // made new, shared with none, deleted when closed
    probe_folder,  // a folder made new
};

/// The system's calls by handle. Errors are Windows error codes, 0 for
/// success. The walk's calls (folder_steps) raise a Failure for a folder
/// there that cannot be opened.
class install_folder_calls : public folder_steps {
public:
    /// `folder` with its short names (PROGRA~1) in their long form; as it
    /// is when the system gives none.
    virtual std::wstring long_form(const std::wstring& folder) = 0;
    /// The account the action runs as ("S-1-..."); empty when unknown.
    virtual std::string own_account() = 0;
    /// Whether the walk holds a folder (its drive or share was there).
    virtual bool holds_folder() const = 0;
    /// Opens `name` in the folder the walk holds, the name itself when it
    /// is a link, as `which` (closing what `which` held).
    virtual std::uint32_t open(held which, const std::wstring& name, open_mode mode) = 0;
    /// Closes `which`, if open.
    virtual void close(held which) = 0;
    /// What the system says of the open `which`.
    virtual std::uint32_t facts(held which, file_facts& facts) = 0;
    /// The open `which`'s identity.
    virtual std::uint32_t identity(held which, file_identity& id) = 0;
    /// The open `which`'s bytes, read to its end: file_too_large past
    /// `largest` bytes, handle_eof when it ends before its size.
    virtual std::uint32_t read_all(held which, std::size_t largest, std::string& bytes) = 0;
    /// Writes `bytes` to the open `which` and flushes them to the disk.
    virtual std::uint32_t write_all(held which, const std::string& bytes) = 0;
    /// Puts the permissions and attributes of `from` on `to`.
    virtual std::uint32_t copy_permissions(held from, held to) = 0;
    /// Renames the open `which` to `name` in the folder, over a file of
    /// that name when `replace` (in one step), else only into an empty place.
    virtual std::uint32_t rename(held which, const std::wstring& name, bool replace) = 0;
    /// Deletes the open `which`.
    virtual std::uint32_t remove(held which) = 0;
    /// Fills `count` bytes nobody can guess; false when the system cannot.
    virtual bool random_bytes(unsigned char* out, std::size_t count) = 0;
    /// Waits before attempt `attempt` + 1 of the rename.
    virtual void wait(int attempt) = 0;
};

/// Raises the Failure of the step `what` (a Japanese phrase: "を開けません")
/// on `path` that failed with the Windows error `code`: the path, the
/// phrase and the code.
[[noreturn]] void raise_for(std::uint32_t code, const std::wstring& path, const std::string& what);

/// Raises the Failure of a file at `path` that another program holds open
/// without sharing what the install needs (the system's sharing
/// violation): what to do, in Japanese and English.
[[noreturn]] void raise_held(const std::wstring& path);

/// Raises the Failure of read_all's `error` for the file at `path`.
[[noreturn]] void raise_for_read(std::uint32_t error, const std::wstring& path);

/// The Windows layer's calls (the Windows build only).
std::unique_ptr<install_folder_calls> make_install_folder_calls();

/// The bytes of the file at `path`; nothing when there is none (or no
/// folder). Raises a Failure when its folder is refused, or it is a link, a
/// folder, a file with other names (hard links) or resolves anywhere else
/// than where `path` names it.
std::optional<std::string> read_file_bytes(install_folder_calls& calls, const std::wstring& path);

/// Raises a Failure unless `folder` (or, when it does not exist yet, the
/// nearest one above it) passes the walk and a file (or a folder) can be
/// made in it.
void check_writable(install_folder_calls& calls, const std::wstring& folder);

/// Raises a Failure (raise_held when it is held) unless the file at
/// `path`, when there is one, can be opened as a write and a rollback will
/// need it (open_mode::claim): to be found before anything is removed.
void check_replaceable(install_folder_calls& calls, const std::wstring& path);

/// A name nobody can guess for the record a write keeps for its rollback.
std::wstring new_record_name(install_folder_calls& calls);

/// Writes `bytes` as `folder` + `name`: into a new file of an unguessable
/// name beside it, flushed to disk, given the old file's permissions and
/// attributes, then renamed over the old one in one step, or into place. A
/// rename refused while the old file is held is tried again (rename_retry.h);
/// when it fails, the old file is left in place, or, when it went meanwhile,
/// the new one is put there. Unless `record` is empty, a file of that name
/// is made beside it first, before the new file takes the name: the new
/// file's identity and the old file's bytes, for undo_write.
void write_file_bytes(install_folder_calls& calls, const std::wstring& folder, const std::wstring& name,
                      const std::string& bytes, const std::wstring& record = L"");

/// What undo_write did.
enum class undone {
    nothing,   // no record: the write never got as far as the name
    removed,   // the file the write made, where there was none before
    put_back,  // the old file's bytes, in place of the one the write made
    not_ours,  // another file has the name now: left as it is
};

/// Undoes the write that kept the record `record` in `folder`: the file
/// at `name` is removed, or the old bytes put back in its place (with its
/// attributes and permissions), only when it is the very file the write
/// made, by its identity; the old bytes go to the name also when nothing
/// is there. The record is removed.
undone undo_write(install_folder_calls& calls, const std::wstring& folder, const std::wstring& name,
                  const std::wstring& record);

/// Removes the record `record` of a write once the install is done.
void forget_write(install_folder_calls& calls, const std::wstring& folder, const std::wstring& record);

/// Deletes the file at `path`, through the handle it was checked by, unless
/// its folder is refused or it is a link or not in place (see
/// read_file_bytes); no file (or folder) is no failure.
void remove_file(install_folder_calls& calls, const std::wstring& path);

/// Raises the Failure remove_file would raise before it deletes: the file
/// at `path` cannot be opened to be deleted (held by another program, say)
/// or is refused; deletes nothing.
void check_removable(install_folder_calls& calls, const std::wstring& path);

/// The bytes of the site file `folder` + `name` when neither the file nor
/// its folder can be changed by standard users (site_trust.h) and the file
/// is a plain file of that folder; nothing when there is no such file, or,
/// with the reason in `why`, when it may not be read. The Windows layer's.
std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why);

}  // namespace mivo::setup
