/*
 * Matches byte order marks first and counts NUL bytes only when none is found; the search for the
 * text's end is independent of that and works on whatever block it is handed.
 */
#include "settings_text/file_form.h"

#include "settings_text/utf8.h"

namespace mivo {
namespace {

constexpr std::size_t fewest_nul_units = 3;

// Whether `on_its_side` units with a NUL on one side alone, against
// `other_side` on the other, among `units`, make UTF-16 of that order.
bool looks_like_utf16(std::size_t on_its_side, std::size_t other_side, std::size_t units) {
    // Of 16 units, 4 against 3 pass, as 4 * 4 >= 16; of 17 units the same 4 fail.
    return on_its_side >= fewest_nul_units && on_its_side * 4 >= units && on_its_side > other_side;
}

}  // namespace

std::size_t text_end(std::string_view file) {
    std::size_t mark = file.find(end_of_file_mark);
    return mark == std::string_view::npos ? file.size() : mark;
}

file_form form_of(std::string_view head, std::size_t& mark) {
    mark = 0;
    if (head.substr(0, utf8_byte_order_mark.size()) == utf8_byte_order_mark) return file_form::utf8_bom;
    if (head.substr(0, 2) == "\xFF\xFE") {
        mark = 2;
        return file_form::utf16le;
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        mark = 2;
        return file_form::utf16be;
    }
    // An odd last byte is left out, so the index 2 * i + 1 stays inside the head.
    const std::size_t units = head.size() / 2;
    std::size_t nul_first = 0, nul_second = 0;
    for (std::size_t i = 0; i < units; ++i) {
        bool first = head[2 * i] == '\0', second = head[2 * i + 1] == '\0';
        // A unit of two NULs counts for neither side, though it still counts in units.
        nul_first += first && !second;
        nul_second += second && !first;
    }
    if (looks_like_utf16(nul_second, nul_first, units)) return file_form::utf16le;
    if (looks_like_utf16(nul_first, nul_second, units)) return file_form::utf16be;
    return file_form::bytes;
}

}  // namespace mivo
