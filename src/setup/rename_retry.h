#pragma once

// The rename that puts a new settings file over the old one, tried again
// while an editor or a virus scanner holds the old file for a moment.

#include <cstdint>
#include <functional>

namespace mivo::setup {

/// Sharing and lock violations and a denied rename: a rename over a file
/// that a scanner or an editor holds open without delete sharing fails so
/// until it is closed.
bool passes_soon(std::uint32_t error);

/// How often the rename is tried at most.
inline constexpr int rename_attempts = 5;

/// Calls `rename` (a Windows error code, 0 for success) until it succeeds,
/// fails with an error that does not pass_soon, has been tried `attempts`
/// times, or `old_file_there` says the old file is gone; `wait(attempt)`
/// comes before attempt `attempt` + 1. The last error.
std::uint32_t rename_retried(const std::function<std::uint32_t()>& rename,
                             const std::function<bool()>& old_file_there,
                             const std::function<void(int)>& wait, int attempts = rename_attempts);

}  // namespace mivo::setup
