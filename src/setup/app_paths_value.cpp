#include "setup/app_paths_value.h"

namespace mivo::setup {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void add_folder_of(const std::string& program, std::vector<std::string>& folders) {
    std::size_t cut = program.find_last_of('\\');
    if (cut != std::string::npos) folders.push_back(program.substr(0, cut));
}

}  // namespace

std::vector<std::string> program_folders(const std::string& value) {
    std::vector<std::string> folders;
    std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return folders;
    const std::string program = value.substr(start);
    if (program.front() == '"') {
        const std::string quoted = program.substr(1);
        add_folder_of(quoted.substr(0, quoted.find('"')), folders);
        return folders;
    }
    // Blanks after the last backslash are part of no folder: none to drop.
    const std::string folded = lower(program);
    for (std::size_t at = folded.find(".exe"); at != std::string::npos; at = folded.find(".exe", at + 4)) {
        std::size_t end = at + 4;
        if (end == folded.size() || is_blank(folded[end])) add_folder_of(program.substr(0, end), folders);
    }
    if (folders.empty()) add_folder_of(program.substr(0, program.find(" /")), folders);
    return folders;
}

}  // namespace mivo::setup
