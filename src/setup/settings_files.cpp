#include "setup/settings_files.h"

#include <windows.h>
#include <bcrypt.h>

#include "host/failure.h"
#include "host/win32_text.h"
#include "setup/action_data.h"

namespace mivo::setup {

using mivo::win32::narrow;
using mivo::win32::widen;

namespace {

// Settings are a few lines; anything larger is no settings file.
constexpr LONGLONG largest_file = 1 << 20;

class handle_owner {
public:
    explicit handle_owner(HANDLE handle) : handle_(handle) {}
    ~handle_owner() {
        if (valid()) CloseHandle(handle_);
    }
    handle_owner(const handle_owner&) = delete;
    handle_owner& operator=(const handle_owner&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Closes now; false when closing fails.
    bool close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

[[noreturn]] void fail(DWORD code, const std::wstring& path, const std::string& what) {
    throw Failure{static_cast<int>(code),
                  narrow(path) + " " + what + "（エラー " + std::to_string(code) + "）"};
}

// The attributes of what is open, the link itself when it is one.
DWORD attributes_of(HANDLE handle, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) fail(GetLastError(), path, "の属性を読めません");
    return info.dwFileAttributes;
}

void refuse_links(DWORD attributes, const std::wstring& path) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        fail(ERROR_REPARSE_TAG_INVALID, path,
             "はリンク（再解析ポイント）です。リンクの先には読み書きしません");
}

// Opens `path` itself, never what a link there points to; nothing when
// there is no such file.
std::optional<DWORD> plain_attributes(std::wstring path) {
    // A folder by its name alone, a drive by its root.
    while (path.size() > 1 && path.back() == L'\\') path.pop_back();
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    handle_owner handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        fail(error, path, "を開けません");
    }
    DWORD attributes = attributes_of(handle.get(), path);
    refuse_links(attributes, path);
    return attributes;
}

std::wstring unguessable_name(const std::wstring& base) {
    unsigned char random[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fail(ERROR_GEN_FAILURE, base, "の一時ファイルの名前を作れません");
    return base + L"." + widen(to_hex(std::string(reinterpret_cast<char*>(random), sizeof random))) +
           L".tmp";
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::wstring& path) {
    handle_owner handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        fail(error, path, "を読めません");
    }
    DWORD attributes = attributes_of(handle.get(), path);
    refuse_links(attributes, path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ERROR_DIRECTORY, path, "はフォルダーです");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle.get(), &size)) fail(GetLastError(), path, "を読めません");
    if (size.QuadPart > largest_file) fail(ERROR_FILE_TOO_LARGE, path, "は設定ファイルにしては大きすぎます");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() &&
        (!ReadFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
         got != bytes.size()))
        fail(GetLastError(), path, "を読めません");
    return bytes;
}

void check_plain_folder(const std::wstring& folder) {
    auto attributes = plain_attributes(folder);
    if (!attributes) fail(ERROR_PATH_NOT_FOUND, folder, "がありません");
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(ERROR_DIRECTORY, folder, "はフォルダーではありません");
}

void check_writable(const std::wstring& folder) {
    std::wstring existing = folder;
    while (!existing.empty() && existing.back() == L'\\') existing.pop_back();
    bool made_by_install = false;
    while (!plain_attributes(existing)) {
        std::size_t cut = existing.find_last_of(L'\\');
        if (cut == std::wstring::npos) fail(ERROR_PATH_NOT_FOUND, folder, "のドライブがありません");
        existing.resize(cut);
        made_by_install = true;
    }
    check_plain_folder(existing);
    std::wstring probe = unguessable_name(existing + L"\\mivo_setup");
    if (made_by_install) {
        if (!CreateDirectoryW(probe.c_str(), nullptr))
            fail(GetLastError(), existing, "にフォルダーを作れません");
        RemoveDirectoryW(probe.c_str());
        return;
    }
    handle_owner handle(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!handle.valid()) fail(GetLastError(), existing, "に書き込めません");
}

void write_file_bytes(const std::wstring& folder, const std::wstring& name, const std::string& bytes) {
    check_plain_folder(folder);
    std::wstring path = folder + name;
    bool replacing = plain_attributes(path).has_value();
    std::wstring temporary = unguessable_name(path);
    {
        // CREATE_NEW: nothing that is already there, file or link, is opened.
        handle_owner handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
        if (!handle.valid()) fail(GetLastError(), temporary, "を作れません");
        DWORD written = 0;
        bool ok = WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) &&
                  written == bytes.size() && FlushFileBuffers(handle.get());
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!handle.close() && ok) {
            ok = false;
            error = GetLastError();
        }
        if (!ok) {
            DeleteFileW(temporary.c_str());
            fail(error, temporary, "に書き込めません");
        }
    }
    bool moved = replacing ? ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                           : MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        fail(error, path, "を置き換えられません");
    }
}

void remove_file(const std::wstring& path) {
    if (!plain_attributes(path)) return;
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        fail(GetLastError(), path, "を削除できません");
}

}  // namespace mivo::setup
