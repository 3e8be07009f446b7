#include "win32/system_error.h"

#include <windows.h>

#include <cwchar>

#include "win32/handle.h"
#include "win32/text.h"

namespace mivo::win32 {

namespace {

// The system's text for `code` as it stands, inserts unfilled, without the
// line break it ends in (which would put a stray empty line into the
// message); empty if it has none.
std::wstring system_text(DWORD code) {
    owned_local<wchar_t*> text;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(text.out()), 0, nullptr);
    std::wstring result(text.valid() ? text.get() : L"", length);
    while (!result.empty() && wcschr(L" \t\r\n", result.back())) result.pop_back();
    return result;
}

// `text` with each `insert` ("%1") replaced by `value`.
void fill(std::wstring& text, const wchar_t* insert, const std::wstring& value) {
    for (std::size_t at = 0; (at = text.find(insert, at)) != std::wstring::npos; at += value.size())
        text.replace(at, wcslen(insert), value);
}

std::wstring hex_of(DWORD code) {
    std::wstring digits;
    do digits.insert(digits.begin(), L"0123456789ABCDEF"[code % 16]);
    while (code /= 16);
    return digits;
}

std::string narrow_hex(DWORD code) {
    std::wstring digits = hex_of(code);
    return std::string(digits.begin(), digits.end());  // ASCII digits
}

}  // namespace

std::string description_of(unsigned long code, const std::wstring& file) {
    std::wstring description = system_text(code);
    if (!description.empty()) {
        if (!file.empty()) fill(description, L"%1", file);
        return narrowed(description).value_or("0x" + narrow_hex(code));
    }
    // No text: the system's own words for that, ERROR_MR_MID_NOT_FOUND's
    // "message number 0x%1 not found in the message file for %2". Its
    // inserts are filled here, not by FormatMessageW, which would read past
    // an argument array shorter than a translation's inserts.
    description = system_text(ERROR_MR_MID_NOT_FOUND);
    if (description.empty()) return "0x" + narrow_hex(code);
    fill(description, L"%1", hex_of(code));
    fill(description, L"%2", L"System");
    return narrowed(description).value_or("0x" + narrow_hex(code));
}

Failure failure_of(unsigned long code, const std::wstring& file) {
    return Failure{static_cast<int>(code), description_of(code, file)};
}

Failure last_failure() { return failure_of(GetLastError()); }

}  // namespace mivo::win32
