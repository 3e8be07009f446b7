#include "setup/settings_edit.h"

#include <cstdint>
#include <vector>

#include "settings_text/file_form.h"
#include "settings_text/utf8.h"
#include "settings_text/value_reader.h"

namespace mivo::setup {

namespace {

constexpr char end_of_file_mark = '\x1A';

class view_source final : public byte_source {
public:
    explicit view_source(std::string_view text) : text_(text) {}
    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t count = text_.copy(buffer, size, at_);
        at_ += count;
        return count;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The text the launcher's reader reads, and for each of its bytes the
// offset in the file of the character it belongs to (one more at the end).
struct Read_text {
    std::string text;
    std::vector<std::size_t> offsets;
};

// UTF-16 as the reader sees it once the launcher decoded it, unit by unit:
// ASCII and the full-width blank U+3000 as they are, any other unit as
// U+FFFD, for no other character is a delimiter or a blank to the reader
// (a pair of surrogates is two of them, which moves no delimiter). An odd
// last byte is no unit.
Read_text decoded_utf16(std::string_view file, std::size_t mark, bool big_endian) {
    Read_text read;
    std::size_t at = mark;
    for (; at + 2 <= file.size(); at += 2) {
        auto first = static_cast<unsigned char>(file[at]), second = static_cast<unsigned char>(file[at + 1]);
        unsigned unit = big_endian ? first << 8 | second : second << 8 | first;
        std::size_t before = read.text.size();
        append_utf8(read.text, unit < 0x80 || unit == 0x3000 ? unit : 0xFFFD);
        read.offsets.insert(read.offsets.end(), read.text.size() - before, at);
    }
    read.offsets.push_back(at);
    return read;
}

Read_text read_text(std::string_view file) {
    std::size_t mark = 0;
    file_form form = form_of(file.substr(0, first_look_bytes), mark);
    if (form == file_form::utf16le || form == file_form::utf16be)
        return decoded_utf16(file, mark, form == file_form::utf16be);
    Read_text read;
    read.text = std::string(file.substr(0, text_end(file)));
    for (std::size_t i = 0; i <= read.text.size(); ++i) read.offsets.push_back(i);
    return read;
}

}  // namespace

std::size_t text_end(std::string_view file) {
    std::size_t mark = file.find(end_of_file_mark);
    return mark == std::string_view::npos ? file.size() : mark;
}

std::optional<std::array<Field, 2>> folder_fields(std::string_view file) {
    Read_text read = read_text(file);
    view_source source(read.text);
    value_reader reader(source);
    std::array<Field, 2> fields;
    if (!reader.skip_value()) return std::nullopt;
    for (Field& field : fields) {
        std::size_t begin = reader.offset();
        if (!reader.skip_value()) return std::nullopt;
        field = {read.offsets[begin], read.offsets[reader.last_field_end()]};
    }
    return fields;
}

std::string utf16_bytes(std::string_view utf8, bool big_endian) {
    std::string out;
    auto put = [&](std::uint32_t unit) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        std::uint32_t code = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 | code >> 10);
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

std::optional<std::string> replace_values(std::string_view file,
                                          const std::optional<std::string>& excel_line,
                                          const std::optional<std::string>& data_line) {
    auto fields = folder_fields(file);
    if (!fields) return std::nullopt;
    const auto& [excel, data] = *fields;
    auto field = [&](const std::optional<std::string>& line, const Field& f) {
        return line ? *line : std::string(file.substr(f.begin, f.end - f.begin));
    };
    return std::string(file.substr(0, excel.begin)) + field(excel_line, excel) +
           std::string(file.substr(excel.end, data.begin - excel.end)) + field(data_line, data) +
           std::string(file.substr(data.end));
}

}  // namespace mivo::setup
