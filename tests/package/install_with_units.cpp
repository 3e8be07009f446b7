// Installs a package silently with a command line of UTF-16 units that no
// batch file or console can carry (a surrogate without its partner), with
// a verbose log, and exits with the installer's result.
//
//   install_with_units PACKAGE LOG PROPERTIES
//
// In PROPERTIES, "\uXXXX" stands for the UTF-16 unit XXXX (hexadecimal).
// Exit status: the installer's, or 120 bad arguments, 121 no log.

#include <windows.h>
#include <msi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring with_units(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, L"\\u") == 0 && i + 6 <= text.size()) {
            out += static_cast<wchar_t>(std::wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: install_with_units PACKAGE LOG PROPERTIES\n", stderr);
        return 120;
    }
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const DWORD everything = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING |
                             INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE |
                             INSTALLLOGMODE_OUTOFDISKSPACE | INSTALLLOGMODE_ACTIONSTART |
                             INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_COMMONDATA |
                             INSTALLLOGMODE_PROPERTYDUMP | INSTALLLOGMODE_VERBOSE;
    if (MsiEnableLogW(everything, argv[2], 0) != ERROR_SUCCESS) return 121;
    return static_cast<int>(MsiInstallProductW(argv[1], with_units(argv[3]).c_str()));
}
