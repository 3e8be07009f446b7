#pragma once

// dir_data.txt on disk, handled as the system may handle a file in a folder
// that users may reach: the folder is reached by handles, one name at a
// time, and refused when a link, a junction or a swapped folder is on the
// way or its owner is no administrator (folder_walk.h); the file is then
// opened, made, renamed and deleted relative to that one handle, never by
// its path again, and no link is ever followed. A new file is made under a
// name nobody can guess and put in place of the old one in one step, with
// the old file's attributes and permissions. Failures are raised with a
// Japanese description for the administrator.

#include <optional>
#include <string>

namespace mivo::setup {

/// The bytes of the file at `path`; nothing when there is none (or no
/// folder). Raises a Failure when its folder is refused, or it is a link, a
/// folder, a file with other names (hard links) or resolves anywhere else
/// than where `path` names it.
std::optional<std::string> read_file_bytes(const std::wstring& path);

/// The bytes of the site file `folder` + `name` when neither the file nor its
/// folder can be changed by standard users (site_trust.h) and the file is a
/// plain file of that folder; nothing when there is no such file, or, with
/// the reason in `why`, when it may not be read.
std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why);

/// Raises a Failure unless `folder` (or, when it does not exist yet, the
/// nearest one above it) passes the walk and a file (or a folder) can be
/// made in it.
void check_writable(const std::wstring& folder);

/// Writes `bytes` as `folder` + `name`: into a new file of an unguessable
/// name beside it, flushed to disk, given the old file's permissions and
/// attributes, then renamed over the old one in one step, or into place. A
/// sharing violation is tried again a few times; when the rename fails, the
/// old file is left in place (replace_steps.h).
void write_file_bytes(const std::wstring& folder, const std::wstring& name, const std::string& bytes);

/// Deletes the file at `path`, through the handle it was checked by, unless
/// its folder is refused or it is a link or not in place (see
/// read_file_bytes); no file (or folder) is no failure.
void remove_file(const std::wstring& path);

}  // namespace mivo::setup
