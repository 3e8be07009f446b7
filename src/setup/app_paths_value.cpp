#include "setup/app_paths_value.h"

namespace mivo::setup {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first])) ++first;
    while (last > first && is_blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

void add_folder_of(const std::string& program, std::vector<std::string>& folders) {
    std::size_t cut = program.find_last_of('\\');
    if (cut != std::string::npos && cut > 0) folders.push_back(program.substr(0, cut));
}

}  // namespace

std::vector<std::string> program_folders(const std::string& value) {
    std::vector<std::string> folders;
    std::string program = trimmed(value);
    if (!program.empty() && program.front() == '"') {
        std::size_t close = program.find('"', 1);
        add_folder_of(program.substr(1, close == std::string::npos ? close : close - 1), folders);
        return folders;
    }
    const std::string folded = lower(program);
    for (std::size_t at = folded.find(".exe"); at != std::string::npos; at = folded.find(".exe", at + 1)) {
        std::size_t end = at + 4;
        if (end == folded.size() || is_blank(folded[end])) add_folder_of(program.substr(0, end), folders);
    }
    if (folders.empty()) add_folder_of(trimmed(program.substr(0, program.find(" /"))), folders);
    return folders;
}

}  // namespace mivo::setup
