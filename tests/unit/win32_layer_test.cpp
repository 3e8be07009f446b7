// The Windows layer's one owner of handles, keys and system memory (it
// frees what it holds once, however its scope ends, and never what is no
// handle), and the calls of ntdll it finds.

#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "win32/handle.h"
#include "win32/ntdll.h"

namespace mivo::win32 {
namespace {

// Whether `handle` is an open kernel handle of this process.
bool is_open(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(owned_handle, closes_what_it_holds_once_and_nothing_it_gave_up) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(is_open(event));
    { owned_handle held(event); EXPECT_TRUE(held.valid()); }
    EXPECT_FALSE(is_open(event));

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    { owned_handle held(kept); EXPECT_EQ(held.release(), kept); EXPECT_FALSE(held.valid()); }
    EXPECT_TRUE(is_open(kept));

    HANDLE replaced = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        owned_handle held(replaced);
        held.reset(kept);
        EXPECT_FALSE(is_open(replaced));
        owned_handle moved(std::move(held));
        EXPECT_FALSE(held.valid());
        EXPECT_EQ(moved.get(), kept);
    }
    EXPECT_FALSE(is_open(kept));
}

TEST(owned_handle, takes_neither_null_nor_invalid_handle_value_for_a_handle) {
    EXPECT_FALSE(owned_handle().valid());
    EXPECT_FALSE(owned_handle(nullptr).valid());
    EXPECT_FALSE(owned_handle(INVALID_HANDLE_VALUE).valid());
    // A call that hands its handle back through a pointer.
    owned_handle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()));
    EXPECT_TRUE(token.valid());
    HANDLE raw = token.get();
    token.out();  // frees what it held first
    EXPECT_FALSE(is_open(raw));
}

TEST(owned_key, closes_the_registry_key) {
    HKEY raw = nullptr;
    {
        owned_key key;
        EXPECT_FALSE(key.valid());
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.out()), ERROR_SUCCESS);
        EXPECT_TRUE(key.valid());
        raw = key.get();
        EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
    }
    EXPECT_NE(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

TEST(owned_find, ends_the_search_and_takes_invalid_handle_value_for_none) {
    EXPECT_FALSE(owned_find().valid());
    EXPECT_FALSE(owned_find(INVALID_HANDLE_VALUE).valid());
    WIN32_FIND_DATAW found;
    HANDLE raw = FindFirstFileW(L"C:\\windows\\*", &found);
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    { owned_find search(raw); EXPECT_TRUE(search.valid()); EXPECT_TRUE(FindNextFileW(search.get(), &found)); }
    SetLastError(0);
    EXPECT_FALSE(FindNextFileW(raw, &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(owned_local, holds_what_the_system_allocated) {
    EXPECT_FALSE(owned_local<wchar_t*>().valid());
    owned_local<wchar_t*> text;
    ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(text.out()), 0, nullptr),
              0u);
    EXPECT_TRUE(text.valid());
    EXPECT_NE(LocalSize(text.get()), 0u);
}

TEST(ntdll, finds_the_calls_the_installer_needs) {
    const ntdll_calls& calls = ntdll();
    EXPECT_EQ(&calls, &ntdll());  // looked up once
    ASSERT_NE(calls.create_file, nullptr);
    ASSERT_NE(calls.set_information_file, nullptr);
    ASSERT_NE(calls.status_to_error, nullptr);
    EXPECT_EQ(calls.status_to_error(static_cast<NTSTATUS>(0xC0000022)), static_cast<ULONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(calls.status_to_error(static_cast<NTSTATUS>(0xC0000034)), static_cast<ULONG>(ERROR_FILE_NOT_FOUND));
    // NtCreateFile by a full NT path: the system folder, opened as a folder.
    std::wstring name = L"\\??\\C:\\windows";
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)), name.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io;
    owned_handle folder;
    EXPECT_EQ(calls.create_file(folder.out(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, 0),
              0);
    EXPECT_TRUE(folder.valid());
}

}  // namespace
}  // namespace mivo::win32
