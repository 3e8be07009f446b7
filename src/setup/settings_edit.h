#pragma once

// Changes the folders of a settings file an administrator may have written
// by hand, and nothing else: its first line, what comes after the third
// value, its encoding and its line ends stay byte for byte. Where the values
// are is what the launcher's own reader says (value_reader), on the file's
// text as the launcher reads it: an 8-bit file up to its first Ctrl-Z,
// UTF-16 decoded.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::setup {

/// Where a value's field lies in a file, in bytes: [begin, end). A field is
/// what the reader takes its value from: from the separator before it
/// (comma or line end) to the next, blanks and anything after a closing
/// quotation mark included.
struct value_field {
    std::size_t begin = 0, end = 0;
};

/// The fields of the second and third values of `file`; nothing when the
/// file holds fewer than three values.
std::optional<std::array<value_field, 2>> folder_fields(std::string_view file);

/// `file` with the second and third values' fields replaced by the bytes
/// given (a line already in the file's encoding); a value not given keeps
/// its field. Nothing when the file holds fewer than three values.
std::optional<std::string> replace_values(std::string_view file,
                                          const std::optional<std::string>& excel_line,
                                          const std::optional<std::string>& data_line);

}  // namespace mivo::setup
