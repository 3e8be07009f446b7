#include "settings_text/file_encoding.h"

#include <algorithm>

#include "settings_text/text_model.h"
#include "settings_text/utf8.h"

namespace mivo {
namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_lead_932(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

// The class of a character the code page cannot write. A letter next to a
// letter of its own script is a word's (Ukrainian лів, Chinese 华为, Korean
// 테켐트) and keeps its class, another script's as script_word; so do a lone
// ideograph but right before an ASCII letter (a name of one character, 华)
// and a lone letter of today's Greek or Cyrillic alphabet (ή). Any other is
// rare: a symbol, an old letter, an ideograph before a Latin letter, as the
// UTF-8 reading of code page text makes them (从q for 莉子).
char_class unwritable_class(char_class of, char32_t point, bool in_word, bool before_letter) {
    if (in_word) return of == char_class::other_script ? char_class::script_word : of;
    if (of == char_class::kanji) return before_letter ? char_class::rare_kanji : of;
    if (of == char_class::greek_cyrillic && in_modern_alphabet(point)) return of;
    if (of == char_class::symbol || of == char_class::other_script || of == char_class::greek_cyrillic)
        return char_class::rare_symbol;
    return of;
}

// The UTF-8 reading of valid UTF-8 `bytes`, with the characters the code
// page cannot write counted, and the C1 controls.
classed_text as_utf8(std::string_view bytes, const ansi_code_page& code_page) {
    classed_text text;
    const bool all_written = code_page.written(bytes).has_value();
    std::vector<char32_t> points;
    std::vector<bool> unwritable;
    for (std::size_t i = 0, length = 1; i < bytes.size(); i += length) {
        points.push_back(code_point_at(bytes, i, length));
        unwritable.push_back(!all_written && points.back() >= 0x80 && !code_page.written(bytes.substr(i, length)));
    }
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        char_class of = class_of(points[i]);
        if (is_c1_control(points[i])) ++text.controls;
        if (unwritable[i]) {
            const bool in_word = (i > 0 && same_script(points[i], points[i - 1])) ||
                                 (i + 1 < n && same_script(points[i], points[i + 1]));
            const bool before_letter = i + 1 < n && class_of(points[i + 1]) == char_class::letter;
            of = unwritable_class(of, points[i], in_word, before_letter);
            ++text.unwritable;
            text.in_words += in_word;
        }
        text.classes.push_back(of);
    }
    return text;
}

// The code page's reading of `bytes`, valid text of it; on code page 932
// each character's bytes tell its class where they say more (class_of_932).
classed_text as_code_page(std::string_view bytes, const ansi_code_page& code_page) {
    classed_text text;
    const std::string utf8 = code_page.to_utf8(bytes);
    const bool dbcs_932 = code_page.number() == 932;
    std::size_t at = 0;  // in bytes, on code page 932
    for (std::size_t i = 0, length = 1; i < utf8.size(); i += length) {
        char32_t point = code_point_at(utf8, i, length);
        if (is_c1_control(point)) ++text.controls;
        if (dbcs_932 && at < bytes.size() && is_lead_932(byte_at(bytes, at)) && at + 1 < bytes.size()) {
            text.classes.push_back(class_of_932(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1), point));
            if (byte_at(bytes, at + 1) == '\\') ++text.swallowed_separators;
            at += 2;
        } else {
            text.classes.push_back(class_of(point));
            ++at;
        }
    }
    return text;
}

}  // namespace

reading_costs costs_of(const std::vector<std::string>& values, const ansi_code_page& code_page) {
    reading_costs costs;
    for (const std::string& value : values) {
        if (is_valid_utf8(value)) {
            const classed_text text = as_utf8(value, code_page);
            costs.utf8 += reading_cost(text);
            costs.utf8_controls += text.controls;
        }
        const classed_text text = as_code_page(value, code_page);
        costs.code_page += reading_cost(text);
        costs.code_page_controls += text.controls;
    }
    return costs;
}

text_encoding encoding_of(const std::vector<std::string>& values, const ansi_code_page& code_page) {
    for (const std::string& value : values)
        if (!is_valid_utf8(value)) return text_encoding::code_page;
    for (const std::string& value : values)
        if (!code_page.is_text(value)) return text_encoding::utf8;
    reading_costs costs = costs_of(values, code_page);
    if (costs.utf8_controls < costs.code_page_controls) return text_encoding::utf8;
    if (costs.code_page_controls < costs.utf8_controls) return text_encoding::code_page;
    return costs.utf8 < costs.code_page ? text_encoding::utf8 : text_encoding::code_page;
}

decoded_value decode_8bit_value(std::string_view bytes, text_encoding encoding, const ansi_code_page& code_page) {
    if (is_ascii(bytes)) return {std::string(bytes), false};
    bool as_utf8 = encoding == text_encoding::utf8 ? is_valid_utf8(bytes)
                                                   : !code_page.is_text(bytes) && is_valid_utf8(bytes);
    if (as_utf8) return {std::string(bytes), false};
    return {code_page.to_utf8(bytes), true};
}

}  // namespace mivo
