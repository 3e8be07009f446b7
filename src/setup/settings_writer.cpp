#include "setup/settings_writer.h"

#include "settings_text/utf8.h"
#include "settings_text/value_reader.h"

namespace mivo::setup {

std::optional<std::string> settings_line(const std::string& value) {
    if (value.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
    // Blanks at either end are what the reader would drop, by its own rule.
    std::string trimmed = value;
    trim_blanks(trimmed);
    bool plain = value.find(',') == std::string::npos && trimmed == value;
    if (plain) return value;
    return "\"" + value + "\"";
}

std::string folder_from_property(std::string value) {
    if (value.size() > 1 && value.back() == '\\') {
        bool drive_root = value.size() == 3 && value[1] == ':';
        bool separators_only = value.find_first_not_of('\\') == std::string::npos;
        if (!drive_root && !separators_only) value.pop_back();
    }
    return value;
}

std::optional<std::string> settings_file(const std::string& description, const settings_folders& folders) {
    auto excel = settings_line(folders.excel_dir);
    auto data = settings_line(folders.data_dir);
    if (!excel || !data) return std::nullopt;
    return std::string(utf8_byte_order_mark) + description + "\r\n" + *excel + "\r\n" + *data + "\r\n";
}

}  // namespace mivo::setup
