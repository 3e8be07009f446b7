#pragma once

// dir_data.txt on disk, handled as the system may handle a file in a folder
// that users can write to: no link or junction is ever followed, a new file
// is made under a name nobody can guess, and a file is replaced whole, on
// disk, with the old file's attributes and permissions. Failures are raised
// with a Japanese description for the administrator.

#include <optional>
#include <string>

namespace mivo::setup {

/// The bytes of the file at `path`; nothing when there is none.
std::optional<std::string> read_file_bytes(const std::wstring& path);

/// Raises a Failure unless `folder` is a folder of its own (no link).
void check_plain_folder(const std::wstring& folder);

/// Raises a Failure unless a file can be made in `folder` or, when it does
/// not exist yet, a folder in the nearest one above it that does.
void check_writable(const std::wstring& folder);

/// Writes `bytes` as `folder` + `name`: into a new file of an unguessable
/// name beside it, flushed to disk, then put in the place of the old one
/// (ReplaceFileW keeps its attributes and permissions) or moved into place.
void write_file_bytes(const std::wstring& folder, const std::wstring& name, const std::string& bytes);

/// Deletes the file at `path` unless it is a link; no file is no failure.
void remove_file(const std::wstring& path);

}  // namespace mivo::setup
