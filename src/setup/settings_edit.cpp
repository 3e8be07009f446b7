#include "setup/settings_edit.h"

#include <vector>

#include "settings_text/file_form.h"
#include "settings_text/memory_source.h"
#include "settings_text/utf16.h"
#include "settings_text/value_reader.h"

namespace mivo::setup {

namespace {

// The text the launcher's reader reads, and for each of its bytes the
// offset in the file of the character it belongs to (one more at the end).
struct reader_text {
    std::string text;
    std::vector<std::size_t> offsets;
};

reader_text text_read_by_reader(std::string_view file) {
    std::size_t mark = 0;
    file_form form = form_of(file.substr(0, first_look_bytes), mark);
    reader_text read;
    if (form == file_form::utf16le || form == file_form::utf16be) {
        append_utf16(file.substr(mark), form == file_form::utf16le, true, read.text, &read.offsets);
        for (std::size_t& offset : read.offsets) offset += mark;
        // The end: past the last whole unit (an odd last byte is none).
        read.offsets.push_back(mark + (file.size() - mark) / 2 * 2);
        return read;
    }
    read.text = std::string(file.substr(0, text_end(file)));
    for (std::size_t i = 0; i <= read.text.size(); ++i) read.offsets.push_back(i);
    return read;
}

}  // namespace

std::optional<std::array<value_field, 2>> folder_fields(std::string_view file) {
    reader_text read = text_read_by_reader(file);
    memory_source source(read.text);
    value_reader reader(source);
    std::array<value_field, 2> fields;
    if (!reader.skip_value()) return std::nullopt;
    for (value_field& field : fields) {
        std::size_t begin = reader.offset();
        if (!reader.skip_value()) return std::nullopt;
        field = {read.offsets[begin], read.offsets[reader.last_field_end()]};
    }
    return fields;
}

std::optional<std::string> replace_values(std::string_view file,
                                          const std::optional<std::string>& excel_line,
                                          const std::optional<std::string>& data_line) {
    auto fields = folder_fields(file);
    if (!fields) return std::nullopt;
    const auto& [excel, data] = *fields;
    auto field = [&](const std::optional<std::string>& line, const value_field& f) {
        return line ? *line : std::string(file.substr(f.begin, f.end - f.begin));
    };
    return std::string(file.substr(0, excel.begin)) + field(excel_line, excel) +
           std::string(file.substr(excel.end, data.begin - excel.end)) + field(data_line, data) +
           std::string(file.substr(data.end));
}

}  // namespace mivo::setup
