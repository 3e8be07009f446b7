// Waits for a message box, writes down what it shows, then presses its OK
// button: the part of a user in front of the screen.
//
//   msgbox_reader --out FILE [--process NAME] [--press-after FILE]
//                 [--stop-file FILE] [--timeout SECONDS]
//
// A message box is a visible top-level window of class "#32770"; with
// --process, only one of a process whose program file is named NAME counts.
// What the box shows goes to FILE as one UTF-8 JSON object:
//   {"caption": ..., "text": ..., "process": ..., "controls": [
//       {"class": ..., "id": ..., "text": ..., "style": ..., "icon": ...}, ...]}
// where "text" is the box's message (the static control 0xFFFF) and
// "controls" lists its visible child windows. FILE is written as FILE.tmp and
// then moved into place. With --press-after, OK is pressed only once that
// file exists, so the caller can look at the box's process first.
//
// Exit status: 0 box seen and closed with OK; 1 bad arguments; 2 no box
// appeared in time (or before --stop-file appeared); 3 the box went away
// before OK was pressed; 4 the box stayed after OK; 5 FILE not written.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "record_file.h"
#include <vector>

namespace {

using mivo_test::json_string;

struct options {
    std::wstring out;
    std::wstring process;
    std::wstring press_after;
    std::wstring stop_file;
    DWORD timeout_ms = 30000;
};


bool exists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring text_of(HWND window) {
    // WM_GETTEXT reaches controls of other processes too.
    int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    length = static_cast<int>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0])));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

std::wstring process_file_name(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, &path[0], &size)) size = 0;
    CloseHandle(process);
    path.resize(size);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

struct search {
    const options* opts;
    HWND found = nullptr;
};

BOOL CALLBACK consider_window(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<search*>(param);
    if (!IsWindowVisible(window) || class_of(window) != L"#32770") return TRUE;
    if (!s->opts->process.empty() &&
        lstrcmpiW(process_file_name(window).c_str(), s->opts->process.c_str()) != 0)
        return TRUE;
    s->found = window;
    return FALSE;
}

HWND find_box(const options& opts) {
    search s{&opts};
    EnumWindows(consider_window, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

BOOL CALLBACK add_control(HWND control, LPARAM param) {
    if (!IsWindowVisible(control)) return TRUE;
    auto* list = reinterpret_cast<std::vector<std::string>*>(param);
    char numbers[64];
    // An icon control is there in every box; whether it holds an icon says
    // whether the box shows one.
    bool icon = SendMessageW(control, STM_GETICON, 0, 0) != 0;
    wsprintfA(numbers, ", \"id\": %d, \"style\": %lu, \"icon\": %s}", GetDlgCtrlID(control),
              static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)),
              icon ? "true" : "false");
    list->push_back("{\"class\": " + json_string(class_of(control)) +
                    ", \"text\": " + json_string(text_of(control)) + numbers);
    return TRUE;
}

std::string describe(HWND box) {
    std::vector<std::string> controls;
    EnumChildWindows(box, add_control, reinterpret_cast<LPARAM>(&controls));
    std::wstring message;
    if (HWND text = GetDlgItem(box, 0xFFFF)) message = text_of(text);

    wchar_t caption[1024] = L"";
    GetWindowTextW(box, caption, 1024);
    std::string record = "{\"caption\": " + json_string(caption) +
                         ", \"text\": " + json_string(message) +
                         ", \"process\": " + json_string(process_file_name(box)) +
                         ", \"controls\": [";
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (i) record += ", ";
        record += controls[i];
    }
    return record + "]}\n";
}

bool write_atomically(const std::wstring& path, const std::string& content) {
    const std::wstring temporary = path + L".tmp";
    return mivo_test::write_file(temporary, content) &&
           MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool parse(int argc, wchar_t** argv, options& opts) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring name = argv[i];
        const wchar_t* value = argv[i + 1];
        if (name == L"--out") opts.out = value;
        else if (name == L"--process") opts.process = value;
        else if (name == L"--press-after") opts.press_after = value;
        else if (name == L"--stop-file") opts.stop_file = value;
        else if (name == L"--timeout") opts.timeout_ms = static_cast<DWORD>(_wtoi(value)) * 1000;
        else return false;
    }
    return argc % 2 == 1 && !opts.out.empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    options opts;
    if (!parse(argc, argv, opts)) {
        std::fputws(L"usage: msgbox_reader --out FILE [--process NAME] [--press-after FILE]"
                    L" [--stop-file FILE] [--timeout SECONDS]\n", stderr);
        return 1;
    }
    const ULONGLONG deadline = GetTickCount64() + opts.timeout_ms;

    HWND box = nullptr;
    for (;;) {
        // Looked at once more after the stop file shows up: a box that came
        // just before it still counts.
        bool last_look = exists(opts.stop_file) || GetTickCount64() >= deadline;
        if ((box = find_box(opts))) break;
        if (last_look) return 2;
        Sleep(50);
    }
    // The box is shown once its dialog is set up; give its text a moment to
    // settle all the same, and take it when two readings agree.
    std::string record = describe(box);
    for (int tries = 0; tries < 20; ++tries) {
        Sleep(50);
        std::string again = describe(box);
        if (again == record) break;
        record = again;
    }
    if (!write_atomically(opts.out, record)) return 5;

    while (!opts.press_after.empty() && !exists(opts.press_after)) {
        if (!IsWindow(box)) return 3;
        if (GetTickCount64() >= deadline) break;
        Sleep(50);
    }
    if (!IsWindow(box)) return 3;
    HWND ok_button = GetDlgItem(box, IDOK);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(ok_button));
    // The box's program closes it once it gets the turn: a busy machine may
    // take a while.
    const ULONGLONG closed_by = GetTickCount64() + 30000;
    while (IsWindow(box) && GetTickCount64() < closed_by) Sleep(50);
    return IsWindow(box) ? 4 : 0;
}
