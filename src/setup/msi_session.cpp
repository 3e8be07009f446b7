#include "setup/msi_session.h"

#include <msiquery.h>

#include "host/win32_text.h"

namespace mivo::setup {

using mivo::win32::narrow;
using mivo::win32::widen;

namespace {

// The installer formats the text put in for "[1]" once more, so a bracket or
// brace in it (a folder named "Office [16]") is written as its escape.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == '{' || c == '}')
            out += std::string("[\\") + c + "]";
        else
            out += c;
    }
    return out;
}

void send(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
    PMSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, widen(escaped("mivo_setup: " + text)).c_str());
    MsiProcessMessage(install, kind, record);
}

}  // namespace

std::string property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = L"";
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return "";
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return "";
    value.resize(size);
    return narrow(value);
}

void set_property(MSIHANDLE install, const wchar_t* name, const std::string& value) {
    MsiSetPropertyW(install, name, widen(value).c_str());
}

void log_line(MSIHANDLE install, const std::string& text) {
    send(install, INSTALLMESSAGE_INFO, text);
}

void report_error(MSIHANDLE install, const std::string& text) {
    send(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
}

}  // namespace mivo::setup
