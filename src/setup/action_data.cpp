#include "setup/action_data.h"

namespace mivo::setup {

std::string join_fields(const std::vector<std::string>& fields) {
    std::string data;
    for (std::size_t i = 0; i < fields.size(); ++i) data += (i ? "|" : "") + fields[i];
    return data;
}

std::vector<std::string> split_fields(std::string_view data) {
    std::vector<std::string> fields;
    for (std::size_t at;; data.remove_prefix(at + 1)) {
        at = data.find('|');
        fields.emplace_back(data.substr(0, at));
        if (at == std::string_view::npos) return fields;
    }
}

std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::optional<std::string> from_hex(std::string_view hex) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

}  // namespace mivo::setup
