#pragma once

// The records the Wine test helpers write: UTF-8 JSON text, and the file.

#include <windows.h>

#include <string>

#include "win32/text.h"

namespace mivo_test {

/// `text` as a JSON string literal, in UTF-8.
inline std::string json_string(const std::wstring& text) {
    std::string out = "\"";
    for (unsigned char c : mivo::win32::narrow(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            wsprintfA(escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

/// Writes `content` to a new file at `path`; false if any of it failed.
inline bool write_file(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

}  // namespace mivo_test
