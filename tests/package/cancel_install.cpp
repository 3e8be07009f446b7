// Installs a package as a deployment tool with its own interface does
// (MsiSetExternalUI), and presses Cancel at the first message whose text
// holds a given phrase, as an administrator would in the progress dialog.
//
//   cancel_install PACKAGE LOG PHRASE [PROPERTIES]
//
// Prints the message cancelled at (none: "no message") and ends with
// MsiInstallProduct's result.

#include <windows.h>
#include <msi.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t* phrase = nullptr;
bool cancelled = false;

int WINAPI answer(LPVOID, UINT type, LPCWSTR message) {
    if (!cancelled && message && (type & 0xFF000000u) == INSTALLMESSAGE_INFO && std::wcsstr(message, phrase)) {
        cancelled = true;
        std::wprintf(L"cancelled at: %ls\n", message);
        std::fflush(stdout);  // said even if the process goes before its end
        return IDCANCEL;
    }
    return 0;  // not handled: the installer goes on
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || argc > 5) {
        std::fwprintf(stderr, L"usage: cancel_install PACKAGE LOG PHRASE [PROPERTIES]\n");
        return 1;
    }
    phrase = argv[3];
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MsiEnableLogW(INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_INFO | INSTALLLOGMODE_ERROR, argv[2], 0);
    MsiSetExternalUIW(answer, INSTALLLOGMODE_INFO, nullptr);
    UINT result = MsiInstallProductW(argv[1], argc == 5 ? argv[4] : L"");
    if (!cancelled) std::wprintf(L"no message\n");
    std::fflush(stdout);
    return static_cast<int>(result);
}
