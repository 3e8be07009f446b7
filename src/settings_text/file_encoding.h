#pragma once

// Which encoding an 8-bit settings file without a byte order mark is in:
// UTF-8 or the system's ANSI code page. One editor saved the whole file,
// so it is decided once, from the bytes of all its values. Much short text
// is valid both ways (Shift_JIS 莉子, e4 bb 8e 71, is also the UTF-8 of
// "从q"), and then the reading likelier as typed text wins (text_model.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings_text/code_page.h"

namespace mivo {

enum class text_encoding { utf8, code_page };

/// A value as text, and which reading it was taken in.
struct decoded_value {
    std::string text;              // UTF-8
    bool from_code_page = false;  // read in the ANSI code page, not as UTF-8
};

/// What each reading of the values costs (text_model.h's reading_cost,
/// summed over the values), and the C1 controls each holds: of text valid
/// both as UTF-8 and in the code page (a value that is not valid UTF-8 adds
/// nothing to the UTF-8 reading's).
struct reading_costs {
    long utf8 = 0, code_page = 0;
    std::size_t utf8_controls = 0, code_page_controls = 0;
};
reading_costs costs_of(const std::vector<std::string>& values, const ansi_code_page& code_page);

/// The encoding of a file whose values are `values`, in file order:
/// - a value that is not valid UTF-8: the code page;
/// - all valid UTF-8, and one not valid text of the code page: UTF-8;
/// - valid both ways: the reading with fewer C1 controls (the file's bytes
///   hold the same ones either way only when both have as many); then UTF-8
///   when its reading costs less, else the code page (ASCII alone costs the
///   same and reads the same either way).
text_encoding encoding_of(const std::vector<std::string>& values, const ansi_code_page& code_page);

/// The value `bytes` as text in `encoding`, or in the other one when it is
/// not valid in that (a value past those the file was decided on); ASCII
/// as it is.
decoded_value decode_8bit_value(std::string_view bytes, text_encoding encoding, const ansi_code_page& code_page);

}  // namespace mivo
