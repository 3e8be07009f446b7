#pragma once

// UTF-16 as settings files hold it: decoded to UTF-8 as the decoding reader
// reads it, and UTF-8 written back in it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mivo {

/// Appends the UTF-16 `bytes` (little endian when `little`) to `out` as
/// UTF-8: a lone surrogate becomes U+FFFD. Returns how many bytes at the end
/// wait for the rest of their character (an odd byte, or a high surrogate
/// whose partner may follow), which is none `at_end`, where an odd last byte
/// is dropped. With `offsets`, for each byte appended the offset in `bytes`
/// of the unit it comes from.
std::size_t append_utf16(std::string_view bytes, bool little, bool at_end, std::string& out,
                         std::vector<std::size_t>* offsets = nullptr);

/// Wide text (UTF-16 where wchar_t has 16 bits, as on Windows; code points
/// elsewhere) as UTF-8, a lone surrogate as U+FFFD, as Windows converts it.
std::string wide_to_utf8(std::wstring_view wide);

/// Valid UTF-8 as UTF-16 units in the given byte order (little endian unless
/// `big_endian`), as bytes.
std::string utf16_bytes(std::string_view utf8, bool big_endian);

}  // namespace mivo
