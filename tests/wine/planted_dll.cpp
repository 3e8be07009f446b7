// A DLL planted where no program should load one from: loaded, it leaves
// "<its own path>.loaded-by-<program file name>" beside itself.

#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    std::wstring dll(32768, L'\0'), program(32768, L'\0');
    dll.resize(GetModuleFileNameW(self, dll.data(), static_cast<DWORD>(dll.size())));
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring marker = dll + L".loaded-by-" + program.substr(program.find_last_of(L"\\/") + 1);
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
