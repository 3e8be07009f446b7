// Fuzz target for the settings file reader. Beyond not crashing, it checks
// properties every input must keep:
// - no value holds a line end;
// - an unquoted value neither starts nor ends with a blank (U+3000 too);
// - the values do not depend on how the source splits the file: read in
//   blocks of the sizes the input chooses, and with every other value
//   skipped, it gives what one read of the whole file gives;
// - a bound on the length of a kept value keeps the values before the
//   first longer one, then stops the reader;
// - any text without quotation marks or line ends, written in quotation
//   marks, reads back exactly as written.
//
// An input is a settings file followed by its split plan:
//   <file bytes> <size 1> ... <size n> <n>
// The last byte's low three bits are n (0 to 7); each size byte b is a block
// of b + 1 bytes, and the blocks repeat in turn to the end of the file. With
// no plan (n = 0) the file is served a byte at a time. A seed is therefore
// a settings file with a few bytes at its end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "settings_text/value_reader.h"
#include "../support/split_source.h"

namespace {

using mivo::testing::split_source;

void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

/// What a read of the whole file gives: its values, and whether it stopped
/// at a value too long to keep.
struct outcome {
    std::vector<std::string> values;
    std::vector<bool> quoted;  // whether each value was in quotation marks
    bool too_long = false;
    bool operator==(const outcome& other) const {
        return values == other.values && quoted == other.quoted && too_long == other.too_long;
    }
};

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr std::string_view ideographic_space = "\xE3\x80\x80";  // U+3000 in UTF-8
constexpr std::string_view ideographic_space_932 = "\x81\x40";

/// Reads every value, keeping none longer than `longest`; with `skip_even`,
/// the first, third, ... are skipped and only the others kept.
outcome read_all(std::string_view bytes, const std::vector<std::size_t>& plan,
                 std::size_t longest, bool skip_even) {
    split_source source(std::string(bytes), plan);
    mivo::value_reader reader(source, longest);
    outcome result;
    for (std::size_t index = 0;; ++index) {
        if (skip_even && index % 2 == 0) {
            if (!reader.skip_value()) break;
            continue;
        }
        auto value = reader.next_value();
        if (!value) break;
        check(value->size() <= longest, "no kept value is longer than the longest");
        check(value->find_first_of("\r\n") == std::string::npos, "no value holds a line end");
        if (!reader.last_value_quoted() && !value->empty())
            check(!is_blank(value->front()) && !is_blank(value->back()) &&
                      !starts_with(*value, ideographic_space) &&
                      !starts_with(*value, ideographic_space_932) &&
                      !ends_with(*value, ideographic_space),
                  "an unquoted value has no blank at either end");
        result.values.push_back(std::move(*value));
        result.quoted.push_back(reader.last_value_quoted());
    }
    result.too_long = reader.too_long();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The split plan from the end of the input, the file before it.
    std::vector<std::size_t> plan;
    std::string_view bytes = input;
    if (!bytes.empty()) {
        std::size_t n = static_cast<unsigned char>(bytes.back()) & 7u;
        bytes.remove_suffix(1);
        n = std::min(n, bytes.size());
        for (std::size_t i = bytes.size() - n; i < bytes.size(); ++i)
            plan.push_back(static_cast<unsigned char>(bytes[i]) + 1u);
        bytes.remove_suffix(n);
    }
    if (plan.empty()) plan.push_back(1);

    constexpr std::size_t unbounded = SIZE_MAX;
    const outcome whole = read_all(bytes, {}, unbounded, false);
    check(!whole.too_long, "no value is too long without a bound");
    check(read_all(bytes, plan, unbounded, false) == whole,
          "values do not depend on how the file is split");

    // Skipping a value reads past exactly what reading it would.
    outcome odd;
    for (std::size_t i = 1; i < whole.values.size(); i += 2) {
        odd.values.push_back(whole.values[i]);
        odd.quoted.push_back(whole.quoted[i]);
    }
    check(read_all(bytes, plan, unbounded, true) == odd, "a skipped value ends where a read one does");

    // A bound (here the first block size less one) keeps the values before
    // the first one longer than it, and stops there. An unquoted value is
    // measured as written, so the blanks at its end that are dropped count
    // and it may stop the reader though what is left would fit.
    const std::size_t longest = plan.front() - 1;
    const outcome bounded = read_all(bytes, plan, longest, false);
    const std::size_t kept = bounded.values.size();
    check(kept <= whole.values.size() &&
              std::equal(bounded.values.begin(), bounded.values.end(), whole.values.begin()),
          "a bound keeps the values before the one that stops the reader");
    bool stopped_right =
        kept == whole.values.size()
            ? !bounded.too_long
            : bounded.too_long && (whole.values[kept].size() > longest || !whole.quoted[kept]);
    check(stopped_right, "a bound stops the reader at the first value longer than it");

    std::string text;
    for (char c : bytes)
        if (c != '"' && c != '\r' && c != '\n') text += c;
    std::string quoted = "\"" + text + "\"\n";
    outcome back = read_all(quoted, plan, unbounded, false);
    check(!back.values.empty() && back.values.front() == text, "quoted text reads back as written");
    return 0;
}
