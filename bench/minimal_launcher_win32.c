/* The floor for the Windows launcher's cost: the same system calls as a
 * successful run and nothing else. Reads "dir_data.txt" in 4 KiB blocks
 * (CreateFileW, ReadFile), drops the first line, keeps the next two as
 * UTF-8 and stops after the third, CloseHandle; then GetCurrentDirectoryW,
 * SetCurrentDirectoryW to line 3, CreateProcessW of <line 2>\excel.exe with
 * the command line "<line 2>\excel.exe" mivo.xls in a normal window,
 * CloseHandle of its thread and process, SetCurrentDirectoryW back. Never
 * loads user32, allocates nothing. No error reporting: a failure exits 1. */

#include <windows.h>

#define LINE_BYTES (3 * MAX_PATH)

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    static char buffer[4096];
    static char lines[2][LINE_BYTES];
    static wchar_t excel[MAX_PATH + 16], data[MAX_PATH], saved[MAX_PATH];
    static wchar_t command_line[MAX_PATH + 32];
    int length[2] = {0, 0};
    int line = 0;
    (void)instance, (void)previous, (void)arguments, (void)show;

    HANDLE file = CreateFileW(L"dir_data.txt", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    while (line < 3) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, NULL) || got == 0) break;
        for (DWORD i = 0; i < got && line < 3; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                ++line;
            } else if (line > 0 && c != '\r' && length[line - 1] < LINE_BYTES) {
                lines[line - 1][length[line - 1]++] = c;
            }
        }
    }
    CloseHandle(file);
    if (line < 2) return 1;

    int excel_length = MultiByteToWideChar(CP_UTF8, 0, lines[0], length[0], excel, MAX_PATH);
    int data_length = MultiByteToWideChar(CP_UTF8, 0, lines[1], length[1], data, MAX_PATH - 1);
    if (excel_length == 0 || data_length == 0) return 1;
    data[data_length] = L'\0';
    lstrcpyW(excel + excel_length, L"\\excel.exe");
    command_line[0] = L'"';
    lstrcpyW(command_line + 1, excel);
    lstrcatW(command_line, L"\" mivo.xls");

    if (!GetCurrentDirectoryW(MAX_PATH, saved)) return 1;
    if (!SetCurrentDirectoryW(data)) return 1;

    STARTUPINFOW startup = {0};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(excel, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    if (!SetCurrentDirectoryW(saved)) return 1;
    return 0;
}
