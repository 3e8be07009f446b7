#pragma once

// A drive letter, as Windows paths begin with one ("C:\"): the one test the
// launcher's host and the installer share.

namespace mivo {

/// Whether `c` can be a drive letter: A to Z, in either case.
template <typename Char>
constexpr bool is_drive_letter(Char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace mivo
