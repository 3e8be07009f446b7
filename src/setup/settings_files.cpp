#include "setup/settings_files.h"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include "host/failure.h"
#include "host/win32_text.h"
#include "setup/action_data.h"
#include "setup/replace_steps.h"
#include "setup/site_trust.h"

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

// The whole of an open file, read to its end; failures name the real cause.
std::string bytes_of(HANDLE handle, const std::wstring& path) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) fail(GetLastError(), path, "を読めません");
    if (size.QuadPart > largest_file) fail(ERROR_FILE_TOO_LARGE, path, "は設定ファイルにしては大きすぎます");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    for (std::size_t at = 0; at < bytes.size();) {
        DWORD got = 0;
        if (!ReadFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got, nullptr))
            fail(GetLastError(), path, "を読めません");
        if (got == 0) fail(ERROR_HANDLE_EOF, path, "が読んでいる間に短くなりました");
        at += got;
    }
    return bytes;
}

// A folder opened as itself (never what a link there points to), for its
// attributes and the given rights.
HANDLE open_folder(std::wstring folder, DWORD rights) {
    while (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    return CreateFileW(folder.c_str(), rights | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path the system gives for what a handle has open.
std::optional<std::wstring> final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 3; ++tries) {
        DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            while (!path.empty() && path.back() == L'\\') path.pop_back();
            return path;
        }
        path.resize(length + 1);
    }
    return std::nullopt;
}

// Why the open file is not the plain file `path` names (a link, a folder, a
// file with other names, a file elsewhere than in the folder `path` names,
// as a link the system does not report as a reparse point leaves it); nothing
// when it is.
std::optional<std::string> not_in_place(HANDLE handle, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) fail(GetLastError(), path, "の属性を読めません");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::string("リンク（再解析ポイント）です");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::string("フォルダーです");
    if (info.nNumberOfLinks > 1) return std::string("ほかの名前（ハードリンク）も持つファイルです");
    std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) return std::nullopt;
    handle_owner folder(open_folder(path.substr(0, cut + 1), 0));
    auto file_path = final_path(handle);
    auto folder_path = folder.valid() ? final_path(folder.get()) : std::nullopt;
    if (!file_path || !folder_path) return std::string("どこにあるファイルか確かめられません");
    std::wstring expected = *folder_path + L"\\" + path.substr(cut + 1);
    if (CompareStringOrdinal(file_path->c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL)
        return "ほかの場所（" + narrow(*file_path) + "）を指すリンクです";
    return std::nullopt;
}

std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
    std::string result = narrow(text);
    LocalFree(text);
    return result;
}

// The owner and the access list of what a handle has open, as plain data.
std::optional<Security_view> security_view(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    Security_view view;
    view.owner = sid_text(owner);
    view.has_dacl = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Every type keeps its mask right after the header.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        Access_entry entry;
        entry.flags = header->AceFlags;
        entry.mask = allowed->Mask;
        switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
                entry.type = Access_entry::kind::allow;
                entry.sid = sid_text(const_cast<DWORD*>(&allowed->SidStart));
                break;
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                entry.type = Access_entry::kind::deny;
                break;
            default:
                entry.type = Access_entry::kind::other_allow;
        }
        view.entries.push_back(entry);
    }
    LocalFree(descriptor);
    return view;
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
    if (auto why = not_in_place(handle.get(), path))
        fail(ERROR_REPARSE_TAG_INVALID, path, "は" + *why + "。リンクの先には読み書きしません");
    return bytes_of(handle.get(), path);
}

std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why) {
    why.clear();
    std::wstring path = folder + name;
    handle_owner folder_handle(open_folder(folder, READ_CONTROL));
    if (!folder_handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        why = "its folder cannot be opened to read its permissions (error " + std::to_string(error) + ")";
        return std::nullopt;
    }
    handle_owner handle(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        why = "it cannot be opened (error " + std::to_string(error) + ")";
        return std::nullopt;
    }
    if (auto problem = not_in_place(handle.get(), path)) {
        why = "it is not a plain file of that folder";
        return std::nullopt;
    }
    const struct {
        HANDLE handle;
        const char* what;
    } guarded[] = {{folder_handle.get(), "its folder"}, {handle.get(), "the file"}};
    for (const auto& g : guarded) {
        auto view = security_view(g.handle);
        if (!view) {
            why = std::string(g.what) + "'s permissions cannot be read";
            return std::nullopt;
        }
        if (auto reason = writable_by_standard_users(*view)) {
            why = std::string(g.what) + " can be changed by standard users: " + *reason;
            return std::nullopt;
        }
    }
    if (attributes_of(folder_handle.get(), folder) & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = "its folder is a link (reparse point)";
        return std::nullopt;
    }
    return bytes_of(handle.get(), path);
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

namespace {

// ReplaceFileW and the moves around it, by the names of one folder.
class win32_replace_steps final : public Replace_steps {
public:
    win32_replace_steps(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup)
        : names_{target, replacement, backup} {}
    std::uint32_t replace() override {
        if (ReplaceFileW(name(place::target), name(place::replacement), name(place::backup),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return 0;
        return GetLastError();
    }
    bool exists(place which) override {
        return GetFileAttributesW(name(which)) != INVALID_FILE_ATTRIBUTES;
    }
    std::uint32_t move(place from, place to) override {
        return MoveFileExW(name(from), name(to), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    }
    void remove(place which) override { DeleteFileW(name(which)); }
    void wait(int attempt) override { Sleep(200 * (attempt + 1)); }

private:
    const wchar_t* name(place which) const { return names_[static_cast<int>(which)].c_str(); }
    std::wstring names_[3];
};

}  // namespace

void write_file_bytes(const std::wstring& folder, const std::wstring& name, const std::string& bytes) {
    check_plain_folder(folder);
    std::wstring path = folder + name;
    bool replacing = plain_attributes(path).has_value();
    if (replacing) {
        handle_owner old(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!old.valid()) fail(GetLastError(), path, "を開けません");
        if (auto why = not_in_place(old.get(), path))
            fail(ERROR_REPARSE_TAG_INVALID, path, "は" + *why + "。リンクの先には読み書きしません");
    }
    std::wstring temporary = unguessable_name(path);
    {
        // CREATE_NEW: nothing that is already there, file or link, is opened.
        handle_owner handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
        if (!handle.valid()) fail(GetLastError(), temporary, "を作れません");
        DWORD written = 0;
        DWORD error = ERROR_SUCCESS;
        if (!WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            error = GetLastError();
        else if (written != bytes.size())
            error = ERROR_DISK_FULL;  // a short write without an error: no room left
        else if (!FlushFileBuffers(handle.get()))
            error = GetLastError();
        if (!handle.close() && error == ERROR_SUCCESS) error = GetLastError();
        if (error != ERROR_SUCCESS) {
            DeleteFileW(temporary.c_str());
            fail(error, temporary, "に書き込めません");
        }
    }
    if (!replacing) {
        if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD error = GetLastError();
            DeleteFileW(temporary.c_str());
            fail(error, path, "を置き換えられません");
        }
        return;
    }
    win32_replace_steps steps(path, temporary, unguessable_name(path));
    Replace_outcome outcome = replace_keeping_one(steps);
    if (outcome.error == 0) return;
    std::string left = outcome.target == Replace_outcome::left::old_file   ? "元のファイルはそのままです"
                       : outcome.target == Replace_outcome::left::new_file ? "新しい内容を置きました"
                       : outcome.replacement_kept ? "新しい内容は " + narrow(temporary) + " に残しました"
                                                  : "ファイルがありません";
    fail(outcome.error, path, "を置き換えられません。" + left);
}

void remove_file(const std::wstring& path) {
    handle_owner handle(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        fail(error, path, "を削除できません");
    }
    // Deleted through the handle checked, so no other file can take its
    // name in between.
    if (auto why = not_in_place(handle.get(), path))
        fail(ERROR_REPARSE_TAG_INVALID, path, "は" + *why + "。削除しません");
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition))
        fail(GetLastError(), path, "を削除できません");
}

}  // namespace mivo::setup
