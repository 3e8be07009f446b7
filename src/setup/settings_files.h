#pragma once

// dir_data.txt on disk, handled as the system may handle a file in a folder
// that users can write to: no link or junction is ever followed, a new file
// is made under a name nobody can guess, and a file is replaced whole, on
// disk, with the old file's attributes and permissions. Failures are raised
// with a Japanese description for the administrator.

#include <optional>
#include <string>

namespace mivo::setup {

/// The bytes of the file at `path`; nothing when there is none. Raises a
/// Failure when it is a link, a folder, a file with other names (hard
/// links) or resolves anywhere else than where `path` names it.
std::optional<std::string> read_file_bytes(const std::wstring& path);

/// The bytes of the site file `folder` + `name` when neither the file nor its
/// folder can be changed by standard users (site_trust.h) and the file is a
/// plain file of that folder; nothing when there is no such file, or, with
/// the reason in `why`, when it may not be read.
std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why);

/// Raises a Failure unless `folder` is a folder of its own (no link).
void check_plain_folder(const std::wstring& folder);

/// Raises a Failure unless a file can be made in `folder` or, when it does
/// not exist yet, a folder in the nearest one above it that does.
void check_writable(const std::wstring& folder);

/// Writes `bytes` as `folder` + `name`: into a new file of an unguessable
/// name beside it, flushed to disk, then put in the place of the old one
/// (ReplaceFileW keeps its attributes and permissions) or moved into place.
/// A sharing violation is tried again a few times; when the replacement
/// fails, one of the old and the new file is always left (replace_steps.h).
void write_file_bytes(const std::wstring& folder, const std::wstring& name, const std::string& bytes);

/// Deletes the file at `path`, through the handle it was checked by, unless
/// it is a link or not in place (see read_file_bytes); no file is no failure.
void remove_file(const std::wstring& path);

}  // namespace mivo::setup
