#include "win32/text.h"

#include <windows.h>

#include <climits>

#include "win32/system_error.h"

namespace mivo::win32 {

namespace {

// A length the system's calls take: more than INT_MAX units they cannot.
int length_of(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw failure_of(ERROR_ARITHMETIC_OVERFLOW);
    return static_cast<int>(size);
}

// Text in `code_page` to UTF-16.
std::wstring to_utf16(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    int length = length_of(text.size());
    int size = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
    if (size <= 0) throw last_failure();
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(code_page, 0, text.data(), length, out.data(), size) != size) throw last_failure();
    return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) { return to_utf16(CP_UTF8, utf8); }

std::optional<std::string> narrowed(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int length = static_cast<int>(utf16.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), size, nullptr, nullptr) != size)
        return std::nullopt;
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (auto utf8 = narrowed(utf16)) return std::move(*utf8);
    throw utf16.size() > static_cast<std::size_t>(INT_MAX) ? failure_of(ERROR_ARITHMETIC_OVERFLOW)
                                                            : last_failure();
}

std::string ansi_to_utf8(std::string_view ansi) { return narrow(to_utf16(CP_ACP, ansi)); }

unsigned system_code_page::number() const { return GetACP(); }

bool system_code_page::is_text(std::string_view bytes) const {
    return bytes.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                                length_of(bytes.size()), nullptr, 0) > 0;
}

std::optional<std::string> system_code_page::written(std::string_view utf8) const {
    std::wstring text = widen(utf8);
    if (text.empty()) return std::string();
    // No best fit (e acute is not "e"), and no character left without a
    // form: either would stand for another character than the one read.
    int length = length_of(text.size());
    BOOL used_default = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr,
                                   &used_default);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, out.data(), size, nullptr,
                            &used_default) != size)
        return std::nullopt;  // no form for all of it after all
    if (used_default) return std::nullopt;  // asked twice: the first size may say so too
    return out;
}

}  // namespace mivo::win32
