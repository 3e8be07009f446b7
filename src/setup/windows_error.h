#pragma once

// The Windows error codes the installer's portable steps tell apart or
// raise, by their names in winerror.h (the Windows layer checks that they
// are the system's).

#include <cstdint>

namespace mivo::setup {

namespace windows_error {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t gen_failure = 31;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t lock_violation = 33;
inline constexpr std::uint32_t handle_eof = 38;
inline constexpr std::uint32_t bad_pathname = 161;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t directory = 267;
inline constexpr std::uint32_t invalid_owner = 1307;
inline constexpr std::uint32_t reparse_tag_invalid = 4393;
}  // namespace windows_error

}  // namespace mivo::setup
