#pragma once

// What the immediate action hands the deferred ones in CustomActionData:
// fields joined by '|' (which no Windows path holds), file contents as hex.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::setup {

/// `fields` joined by '|'.
std::string join_fields(const std::vector<std::string>& fields);

/// `data` split at each '|'.
std::vector<std::string> split_fields(std::string_view data);

/// Bytes as lower-case hex digits, two a byte.
std::string to_hex(std::string_view bytes);

/// Hex digits back to bytes; nothing when `hex` is not that.
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace mivo::setup
