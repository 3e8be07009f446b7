// Opens Notepad's "Save As" dialogue and chooses an encoding in it, for the
// guide's picture of it (scripts/screenshots).
//
//   notepad_save_as ENCODING
//
// Waits for Notepad's window (class "Notepad"), chooses the item of its
// File menu whose text starts with 「名前を付けて保存」 (the menu as the
// program's resources hold it, in the system's language), waits for the
// dialogue, selects ENCODING in the combo box that lists exactly that item,
// and gives that box the focus, so that the choice is what the picture
// shows highlighted (and no caret blinks in the file name). The dialogue
// stays open.
//
// Exit status: 0 done; 1 bad arguments; 2 no Notepad window, no such menu
// item or no dialogue within 30 s; 3 no combo box of the dialogue lists
// ENCODING.

#include <windows.h>

#include <cwchar>

namespace {

constexpr int kTries = 300;  // of 100 ms: 30 s
const wchar_t kSaveAs[] = L"名前を付けて保存";

struct Search {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (process == search->process && IsWindowVisible(window) && std::wcscmp(name, L"#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct Choice {
    const wchar_t* item;
    HWND box = nullptr;
    LRESULT index = CB_ERR;
};

BOOL CALLBACK find_box(HWND window, LPARAM context) {
    auto* choice = reinterpret_cast<Choice*>(context);
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"ComboBox") != 0) return TRUE;
    LRESULT index = SendMessageW(window, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(choice->item));
    if (index == CB_ERR) return TRUE;
    choice->box = window;
    choice->index = index;
    return FALSE;
}

BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LPARAM context) {
    *reinterpret_cast<LPCWSTR*>(context) = IS_INTRESOURCE(name) ? name : nullptr;
    return FALSE;
}

// The command of the item of the File menu whose text starts with kSaveAs,
// or 0. Read from the program's own menu resource, loaded here: Wine keeps
// a window's menu to its process, where GetMenu of another one cannot read it.
UINT save_as_command(DWORD process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    bool named = handle && QueryFullProcessImageNameW(handle, 0, path, &size);
    if (handle) CloseHandle(handle);
    HMODULE program = named ? LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    if (!program) return 0;
    LPCWSTR menu_name = nullptr;
    EnumResourceNamesW(program, MAKEINTRESOURCEW(4), first_name,  // RT_MENU
                       reinterpret_cast<LONG_PTR>(&menu_name));
    HMENU menu = menu_name ? LoadMenuW(program, menu_name) : nullptr;
    UINT command = 0;
    HMENU file = menu ? GetSubMenu(menu, 0) : nullptr;
    for (int i = 0; file && !command && i < GetMenuItemCount(file); ++i) {
        wchar_t text[128] = L"";
        GetMenuStringW(file, i, text, 128, MF_BYPOSITION);
        if (std::wcsncmp(text, kSaveAs, std::wcslen(kSaveAs)) == 0) command = GetMenuItemID(file, i);
    }
    if (menu) DestroyMenu(menu);
    FreeLibrary(program);
    return command;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || !*argv[1]) return 1;
    HWND notepad = nullptr;
    for (int i = 0; i < kTries && !(notepad = FindWindowW(L"Notepad", nullptr)); ++i) Sleep(100);
    if (!notepad) return 2;
    Search search;
    GetWindowThreadProcessId(notepad, &search.process);
    UINT command = save_as_command(search.process);
    if (!command) return 2;
    PostMessageW(notepad, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    for (int i = 0; i < kTries && !search.found; ++i) {
        Sleep(100);
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.found) return 2;
    Choice choice{argv[1]};
    // The dialogue fills its controls as it opens: asked again until then.
    for (int i = 0; i < kTries && !choice.box; ++i) {
        EnumChildWindows(search.found, find_box, reinterpret_cast<LPARAM>(&choice));
        if (!choice.box) Sleep(100);
    }
    if (!choice.box) return 3;
    SendMessageW(choice.box, CB_SETCURSEL, static_cast<WPARAM>(choice.index), 0);
    SendMessageW(search.found, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(choice.box), TRUE);
    return 0;
}
