// Sets or reads what a file carries besides its bytes, as Windows programs
// see it: its attributes (hidden, system and not content indexed among
// them, which Wine's attrib cannot all set) and its access list.
//
//   file_attributes get FILE          prints the attributes, in decimal
//   file_attributes set FILE NUMBER   sets them to NUMBER (decimal)
//   file_attributes acl FILE          prints the access list (SDDL, its
//                                     protection flag included)
//
// Exit status: 0 done; 1 bad arguments; 2 the system refused, its code
// printed.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

int refused(const wchar_t* path, DWORD code) {
    std::fwprintf(stderr, L"file_attributes: %ls: %lu\n", path, code);
    return 2;
}

int print_access_list(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return refused(path, error);
    wchar_t* text = nullptr;
    BOOL converted = ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr);
    error = GetLastError();
    LocalFree(descriptor);
    if (!converted) return refused(path, error);
    std::wprintf(L"%ls\n", text);
    LocalFree(text);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool get = argc == 3 && std::wcscmp(argv[1], L"get") == 0;
    const bool acl = argc == 3 && std::wcscmp(argv[1], L"acl") == 0;
    const bool set = argc == 4 && std::wcscmp(argv[1], L"set") == 0 && std::iswdigit(argv[3][0]);
    if (!get && !acl && !set) {
        std::fputws(L"usage: file_attributes get FILE | set FILE NUMBER | acl FILE\n", stderr);
        return 1;
    }
    if (acl) return print_access_list(argv[2]);
    if (get) {
        DWORD attributes = GetFileAttributesW(argv[2]);
        if (attributes == INVALID_FILE_ATTRIBUTES) return refused(argv[2], GetLastError());
        std::wprintf(L"%lu\n", attributes);
        return 0;
    }
    if (!SetFileAttributesW(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10))))
        return refused(argv[2], GetLastError());
    return 0;
}
