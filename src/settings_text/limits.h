#pragma once

// The limits of Windows that every part shares: the settings readers, the
// Windows host and the installer.

#include <cstddef>

namespace mivo {

/// The longest path a Windows program can use, in UTF-16 units: the
/// longest string the system counts (a UNICODE_STRING holds 65,534 bytes).
/// CreateProcessW's command line is limited to as many, its terminator
/// included.
inline constexpr std::size_t longest_path_units = 32767;

}  // namespace mivo
