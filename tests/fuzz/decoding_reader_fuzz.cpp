// Fuzz target for the decoding reader, which tells a settings file's
// encoding and gives its values as UTF-8. Beyond not crashing, hanging or
// reading out of bounds (the sanitizers), it checks properties every input
// must keep:
// - the values do not depend on how the source splits the file: read in
//   blocks of the sizes the input chooses, and with the first value skipped,
//   it gives what one read of the whole file gives;
// - every value is valid UTF-8 unless the file says it is UTF-8 (its mark)
//   and is not;
// - with a bound on kept values (in UTF-16 units), no kept value exceeds it,
//   the values kept are those before the one that stops the reader (read
//   the same way, unless the bound left an 8-bit file fewer bytes to be
//   decided on and it was decided the other way), and a reader that
//   stopped early says it was too long;
// - the file is never read again once it has ended, and an 8-bit file not
//   past the block that holds its Ctrl-Z;
// - text made from the input, written in quotation marks as UTF-16 LE or BE,
//   with or without a byte order mark, reads back exactly. Without a mark
//   every character is followed by two ASCII letters, so the file is one the
//   NUL pattern of UTF-16 tells.
//
// An input is a settings file followed by its split plan, as for the value
// reader's target:
//   <file bytes> <size 1> ... <size n> <n>
// The last byte's low three bits are n (0 to 7); each size byte b is a block
// of b + 1 bytes, and the blocks repeat in turn to the end of the file. The
// first size byte, when there is one, also sets the bound: 1 + b units.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "settings_text/decoding_reader.h"
#include "settings_text/utf8.h"
#include "../support/posix/iconv_cp932.h"
#include "../support/split_source.h"

namespace {

using mivo::decoding_reader;
using mivo::file_form;

void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

/// A split_source that breaks a property if read again after it ended.
class ending_source final : public mivo::byte_source {
public:
    ending_source(std::string bytes, std::vector<std::size_t> plan) : source_(std::move(bytes), std::move(plan)) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        check(!ended_, "the file is not read again once it has ended");
        std::size_t got = source_.read_some(buffer, size);
        ended_ = got == 0;
        return got;
    }

    std::size_t bytes_read() const { return source_.bytes_read(); }

private:
    mivo::testing::split_source source_;
    bool ended_ = false;
};

/// What a read of the whole file gives.
struct outcome {
    file_form form = file_form::bytes;
    std::vector<std::string> values;
    std::vector<bool> ansi;
    bool too_long = false;
    mivo::text_encoding encoding = mivo::text_encoding::utf8;
    std::size_t bytes_read = 0;
    bool operator==(const outcome& o) const {
        return form == o.form && values == o.values && ansi == o.ansi && too_long == o.too_long;
    }
};

const mivo::testing::iconv_cp932 code_page;

outcome read_all(const std::string& bytes, const std::vector<std::size_t>& plan, std::size_t longest_units,
                 bool skip_first) {
    ending_source source(bytes, plan);
    decoding_reader reader(source, code_page, longest_units);
    outcome result;
    if (skip_first && !reader.skip_value()) skip_first = false;
    while (auto value = reader.next_value()) {
        check(mivo::utf16_length(*value) <= longest_units, "no kept value exceeds the bound");
        result.values.push_back(std::move(*value));
        result.ansi.push_back(reader.last_value_was_ansi());
    }
    result.form = reader.form();
    result.too_long = reader.too_long();
    result.encoding = reader.encoding();
    result.bytes_read = source.bytes_read();
    return result;
}

bool is_8bit(file_form form) { return form == file_form::bytes || form == file_form::utf8_bom; }

// Code points made from the input, three bytes each, without those a
// quoted value cannot hold (its mark, line ends) or UTF-16 cannot carry
// (surrogates).
std::u32string text_of(std::string_view bytes) {
    std::u32string text;
    for (std::size_t i = 0; i + 2 < bytes.size() && text.size() < 1000; i += 3) {
        char32_t point = (static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2])) %
                         0x110000;
        if (point == '"' || point == '\r' || point == '\n' || (point >= 0xD800 && point <= 0xDFFF)) continue;
        text += point;
    }
    return text;
}

std::string utf16(const std::u32string& text, bool little, bool mark) {
    std::u16string units;
    if (mark) units += u'\uFEFF';
    for (char32_t point : text) {
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    std::string bytes;
    for (char16_t unit : units) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::size_t> plan;
    std::string_view view = input;
    if (!view.empty()) {
        std::size_t n = static_cast<unsigned char>(view.back()) & 7u;
        view.remove_suffix(1);
        n = std::min(n, view.size());
        for (std::size_t i = view.size() - n; i < view.size(); ++i)
            plan.push_back(static_cast<unsigned char>(view[i]) + 1u);
        view.remove_suffix(n);
    }
    if (plan.empty()) plan.push_back(1);
    const std::string bytes(view);

    const outcome whole = read_all(bytes, {}, mivo::longest_path_units, false);
    check(read_all(bytes, plan, mivo::longest_path_units, false) == whole,
          "values do not depend on how the file is split");
    if (!whole.values.empty()) {
        outcome rest = whole;
        rest.values.erase(rest.values.begin());
        rest.ansi.erase(rest.ansi.begin());
        check(read_all(bytes, plan, mivo::longest_path_units, true) == rest,
              "a skipped value ends where a read one does");
    }
    if (whole.form != file_form::utf8_bom)
        for (const auto& value : whole.values) check(mivo::is_valid_utf8(value), "every value is UTF-8");

    // An 8-bit file is not read past the block that holds its Ctrl-Z.
    std::size_t mark = bytes.find('\x1A');
    if (is_8bit(whole.form) && mark != std::string::npos)
        check(whole.bytes_read <= std::max(mivo::first_look_bytes, mark + 1 + 4096),
              "nothing after Ctrl-Z is read");

    const std::size_t longest = plan.front();
    const outcome bounded = read_all(bytes, plan, longest, false);
    const std::size_t kept = bounded.values.size();
    check(kept <= whole.values.size(), "a bound keeps no more values than there are");
    if (bounded.encoding == whole.encoding)
        check(std::equal(bounded.values.begin(), bounded.values.end(), whole.values.begin()),
              "a bound keeps the values before the one that stops the reader");
    check(kept == whole.values.size() || bounded.too_long, "a reader stopped by the bound says so");

    const std::u32string text = text_of(bytes);
    std::u32string spaced;  // each character followed by two ASCII letters
    for (char32_t point : text) spaced += std::u32string{point, U'a', U'b'};
    std::string expected, expected_spaced;
    for (char32_t point : text) mivo::append_utf8(expected, point);
    for (char32_t point : spaced) mivo::append_utf8(expected_spaced, point);
    for (bool little : {true, false}) {
        for (bool with_mark : {true, false}) {
            const std::u32string& written = with_mark ? text : spaced;
            std::string file = utf16(U"x\r\n\"" + written + U"\"\r\nD:\\W\r\n", little, with_mark);
            outcome back = read_all(file, plan, mivo::longest_path_units, false);
            check(back.form == (little ? file_form::utf16le : file_form::utf16be), "UTF-16 is told as UTF-16");
            check(back.values.size() == 3 && back.values[1] == (with_mark ? expected : expected_spaced),
                  "text written as UTF-16 reads back exactly");
        }
    }
    return 0;
}
