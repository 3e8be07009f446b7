// The Windows host's own behaviour, under Wine: drives and the directories
// remembered for them, network paths, failures with the system's text, and
// a settings file an editor holds.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>

#include "host/failure.h"
#include "host/native_host.h"
#include "win32/system_error.h"
#include "win32/text.h"

namespace mivo {
namespace {

Failure failure_of_call(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no Failure raised";
    return {};
}

void expect_system_description(const Failure& failure) {
    EXPECT_FALSE(failure.description.empty());
    EXPECT_EQ(failure.description.find_first_of("\r\n"), std::string::npos)
        << "no line break of its own: " << failure.description;
    EXPECT_NE(failure.description.back(), ' ');
}

// Two separators first, either kind, the two alone too: a network path,
// whose directory change alone enters it.
TEST(win32_host, a_network_path_keeps_the_drive_as_it_is) {
    auto host = make_native_host();
    std::string before = host->current_dir();
    for (const char* path : {"\\\\server\\share\\work", "//server/share", "\\/server\\share", "\\\\"}) {
        host->change_drive(path);
        EXPECT_EQ(host->current_dir(), before) << path;
    }
}

TEST(win32_host, a_drive_that_is_no_letter_or_not_there_fails_with_the_system_code) {
    auto host = make_native_host();
    for (const char* path : {"1:\\work", "", "work"}) {
        Failure failure = failure_of_call([&] { host->change_drive(path); });
        EXPECT_EQ(failure.code, ERROR_INVALID_DRIVE) << path;
        expect_system_description(failure);
    }
    char missing = 0;
    for (char letter = 'Q'; letter <= 'Y' && !missing; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) missing = letter;
    }
    ASSERT_NE(missing, 0);
    // A letter and a separator is no network path: Q\work names drive Q:,
    // which is not there, not a folder "work" of the start folder's.
    for (const char* rest : {"\\work", "/work"}) {
        const std::string path = std::string(1, missing) + rest;
        EXPECT_EQ(failure_of_call([&] { host->change_drive(path); }).code, ERROR_INVALID_DRIVE) << path;
    }
    // Its remembered directory, if any, names a directory elsewhere that is
    // there: the drive is still missing.
    const wchar_t entry[] = {L'=', static_cast<wchar_t>(missing), L':', L'\0'};
    for (const wchar_t* remembered : {static_cast<const wchar_t*>(nullptr), L"C:\\windows"}) {
        ASSERT_TRUE(SetEnvironmentVariableW(entry, remembered));
        const std::string before = host->current_dir();
        EXPECT_EQ(failure_of_call([&] { host->change_drive(std::string(1, missing) + ":\\w"); }).code,
                  ERROR_INVALID_DRIVE);
        EXPECT_EQ(host->current_dir(), before);
    }
    SetEnvironmentVariableW(entry, nullptr);
}

// A folder on C: whose full path is `length` characters, made with every
// folder above it; it stays for the test's prefix to reuse.
std::wstring made_dir_of(std::size_t length) {
    std::wstring path = L"C:\\mivo-host-test";
    CreateDirectoryW(path.c_str(), nullptr);
    while (path.size() < length) {
        std::size_t room = length - path.size() - 1;
        path += L"\\" + std::wstring(room > 60 && room < 62 ? 30 : std::min<std::size_t>(room, 60), L'd');
        CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    return path;
}

// A program started from cmd.exe inherits the directory cmd remembers for
// each drive as an entry "=X:"; "X:" made current enters it while it is
// there and short enough for a started program to inherit, and else the
// drive's root.
TEST(win32_host, the_drive_change_enters_the_remembered_directory_or_else_the_root) {
    auto host = make_native_host();
    const std::string start = host->current_dir();
    ASSERT_NE(start[0], 'C') << "the test needs to start on a drive other than C:";
    // The entry and the directory as they were, whatever the test does.
    struct restore {
        std::wstring entry = std::wstring(MAX_PATH, L'\0');
        std::wstring dir = win32::widen(make_native_host()->current_dir());
        restore() { entry.resize(GetEnvironmentVariableW(L"=C:", &entry[0], MAX_PATH)); }
        ~restore() {
            SetEnvironmentVariableW(L"=C:", entry.empty() ? nullptr : entry.c_str());
            SetCurrentDirectoryW(dir.c_str());
        }
    } restore;
    // Folders of 258 characters, the longest a started program can inherit,
    // and of 259, made with the prefix that takes any length.
    const std::wstring longest = made_dir_of(258), too_long = made_dir_of(259);
    const std::string longest_utf8 = win32::narrow(longest);
    struct {
        const wchar_t* remembered;  // nullptr: none
        const char* entered;
    } cases[] = {
        {L"C:\\windows", "C:\\windows"},
        {L"C:\\no such dir", "C:\\"},
        {L"C:\\windows\\no such dir", "C:\\"},
        {nullptr, "C:\\"},
        {longest.c_str(), longest_utf8.c_str()},
        {too_long.c_str(), "C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remembered ? win32::narrow(c.remembered) : "no entry");
        ASSERT_TRUE(SetEnvironmentVariableW(L"=C:", c.remembered));
        host->change_drive("C:\\work");
        EXPECT_EQ(host->current_dir(), c.entered);
        host->change_dir(start);
    }
}

TEST(win32_host, a_code_without_text_is_described_with_its_number) {
    for (DWORD code : {DWORD{12345}, DWORD{0xE0000000}}) {
        std::string description = win32::description_of(code);
        const std::string hex = code == 12345 ? "0x3039" : "0xE0000000";
        EXPECT_NE(description.find(hex), std::string::npos) << description;
        EXPECT_EQ(description.find_first_of("%\r\n"), std::string::npos) << description;
        // The system's text in the user's language: Japanese here.
        EXPECT_TRUE(std::any_of(description.begin(), description.end(),
                                [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
            << description;
        EXPECT_EQ(win32::failure_of(code).description, description);
    }
}

TEST(win32_host, a_known_code_is_described_with_its_own_text) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_HANDLE_EOF,
                       ERROR_OPEN_FAILED}) {
        wchar_t text[512] = L"";
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 512, nullptr);
        ASSERT_GT(length, 0u) << code;
        std::string own = win32::narrow(text);
        own.erase(own.find_last_not_of(" \t\r\n") + 1);
        EXPECT_EQ(win32::description_of(code), own) << code;
    }
}

TEST(win32_host, moves_to_another_drive_and_back) {
    auto host = make_native_host();
    std::string start = host->current_dir();
    host->change_drive("C:\\windows");
    host->change_dir("C:\\windows");
    EXPECT_EQ(host->current_dir(), "C:\\windows");
    host->change_drive(start);
    host->change_dir(start);
    EXPECT_EQ(host->current_dir(), start);
}

TEST(win32_host, reads_a_settings_file_that_an_editor_holds_open) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + L"mivo_host_test.txt";
    HANDLE editor = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(editor, "x\r\nC:\\OFFICE\r\n", 14, &written, nullptr);

    auto host = make_native_host();
    auto file = host->open_text_input(win32::narrow(path));
    host->skip_value(*file);
    EXPECT_EQ(host->read_value(*file), "C:\\OFFICE");
    Failure end = failure_of_call([&] { host->read_value(*file); });
    EXPECT_EQ(end.code, ERROR_HANDLE_EOF);
    expect_system_description(end);
    host->close_file(std::move(file));

    CloseHandle(editor);
    DeleteFileW(path.c_str());
}

// A settings file that is no file on a disk may never end or never answer.
TEST(win32_host, a_settings_file_that_is_no_disk_file_is_refused) {
    const std::wstring pipe_name = L"\\\\.\\pipe\\mivo_host_test";
    HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    auto host = make_native_host();
    for (const std::string& name : {std::string("NUL"), win32::narrow(pipe_name)}) {
        Failure failure = failure_of_call([&] { host->open_text_input(name); });
        EXPECT_EQ(failure.code, ERROR_OPEN_FAILED) << name;
        expect_system_description(failure);
    }
    CloseHandle(pipe);
}

TEST(win32_host, a_missing_program_fails_with_file_not_found) {
    auto host = make_native_host();
    Failure failure = failure_of_call(
        [&] { host->launch_program("C:\\no such dir\\excel.exe", "mivo.xls", 1); });
    EXPECT_TRUE(failure.code == ERROR_FILE_NOT_FOUND || failure.code == ERROR_PATH_NOT_FOUND)
        << failure.code;
    expect_system_description(failure);
}

TEST(win32_host, a_file_that_is_no_program_is_named_in_the_description) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::string path = win32::narrow(std::wstring(dir) + L"mivo_not_a_program.exe");
    HANDLE file = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "no program", 10, &written, nullptr);
    CloseHandle(file);

    auto host = make_native_host();
    Failure failure = failure_of_call([&] { host->launch_program(path, "mivo.xls", 1); });
    EXPECT_EQ(failure.code, ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(failure.description.find(path), std::string::npos) << failure.description;
    EXPECT_EQ(failure.description.find("%1"), std::string::npos) << failure.description;
    DeleteFileW(win32::widen(path).c_str());
}

}  // namespace
}  // namespace mivo
