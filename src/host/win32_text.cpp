#include "host/win32_text.h"

#include <windows.h>

namespace mivo::win32 {

namespace {

// Text in `code_page` to UTF-16.
std::wstring to_utf16(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return to_utf16(CP_UTF8, utf8); }

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string ansi_to_utf8(std::string_view ansi) { return narrow(to_utf16(CP_ACP, ansi)); }

unsigned system_code_page::number() const { return GetACP(); }

bool system_code_page::is_text(std::string_view bytes) const {
    return bytes.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::optional<std::string> system_code_page::written(std::string_view utf8) const {
    std::wstring text = widen(utf8);
    if (text.empty()) return std::string();
    // No best fit (e acute is not "e"), and no character left without a
    // form: either would stand for another character than the one read.
    BOOL used_default = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, &used_default);
    if (size <= 0 || used_default) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, &used_default);
    if (used_default) return std::nullopt;
    return out;
}

}  // namespace mivo::win32
