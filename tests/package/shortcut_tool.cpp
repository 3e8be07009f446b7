// Reads a shortcut (.lnk) back, or opens it the way a double-click in
// Explorer does.
//
//   shortcut_tool read LINK OUT   writes OUT: {"target", "arguments",
//                                 "working_dir", "icon", "icon_index"}
//   shortcut_tool open LINK       ShellExecuteExW on LINK; waits for the
//                                 program it started and ends with its exit
//                                 status
//
// Exit status of read: 0 done; 1 bad arguments; 2 the link cannot be read
// or OUT written. Of open: the program's status, 0 when the shell gave no
// process to wait for, 1 bad arguments, 2 the shell failed.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "../wine/record_file.h"

namespace {

int read_link(const wchar_t* link, const wchar_t* out) {
    IShellLinkW* shell_link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell_link))))
        return 2;
    IPersistFile* file = nullptr;
    int status = 2;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(link, STGM_READ))) {
            wchar_t target[MAX_PATH] = L"", arguments[MAX_PATH] = L"", dir[MAX_PATH] = L"",
                    icon[MAX_PATH] = L"";
            int icon_index = 0;
            shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
            shell_link->GetArguments(arguments, MAX_PATH);
            shell_link->GetWorkingDirectory(dir, MAX_PATH);
            shell_link->GetIconLocation(icon, MAX_PATH, &icon_index);
            std::string json = "{\"target\": " + mivo_test::json_string(target) +
                               ", \"arguments\": " + mivo_test::json_string(arguments) +
                               ", \"working_dir\": " + mivo_test::json_string(dir) +
                               ", \"icon\": " + mivo_test::json_string(icon) +
                               ", \"icon_index\": " + std::to_string(icon_index) + "}\n";
            if (mivo_test::write_file(out, json)) status = 0;
        }
        file->Release();
    }
    shell_link->Release();
    return status;
}

int open_link(const wchar_t* link) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = link;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return 2;
    if (!info.hProcess) return 0;
    WaitForSingleObject(info.hProcess, 60000);
    DWORD code = 2;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 2;
    int status = 1;
    if (argc == 4 && std::wstring(argv[1]) == L"read") status = read_link(argv[2], argv[3]);
    else if (argc == 3 && std::wstring(argv[1]) == L"open") status = open_link(argv[2]);
    CoUninitialize();
    return status;
}
