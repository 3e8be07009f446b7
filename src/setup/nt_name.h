#pragma once

// A name handed to ntdll's calls as a UNICODE_STRING, whose 16-bit Length
// counts bytes: a name of 32,768 UTF-16 units or more would wrap to a
// shorter one, and so open another file.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings_text/limits.h"

namespace mivo::setup {

/// The Length of a UNICODE_STRING holding `units` UTF-16 units; nothing
/// when it cannot hold them.
constexpr std::optional<std::uint16_t> unicode_string_length(std::size_t units) {
    if (units > longest_path_units) return std::nullopt;
    return static_cast<std::uint16_t>(units * 2);
}

}  // namespace mivo::setup
