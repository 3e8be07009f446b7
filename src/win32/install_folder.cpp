#include "setup/settings_files.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <bcrypt.h>
#include <sddl.h>

#include "host/failure.h"
#include "win32/handle.h"
#include "win32/ntdll.h"
#include "win32/text.h"
#include "setup/action_data.h"
#include "setup/folder_walk.h"
#include "setup/replace_steps.h"
#include "setup/site_trust.h"

namespace mivo::setup {

using mivo::win32::narrow;
using mivo::win32::owned_handle;
using mivo::win32::owned_local;
using mivo::win32::widen;

namespace {

// Settings are a few lines; anything larger is no settings file.
constexpr LONGLONG largest_file = 1 << 20;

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
    owned_handle folder(open_folder(path.substr(0, cut + 1), 0));
    auto file_path = final_path(handle);
    auto folder_path = folder.valid() ? final_path(folder.get()) : std::nullopt;
    if (!file_path || !folder_path) return std::string("どこにあるファイルか確かめられません");
    std::wstring expected = *folder_path + L"\\" + path.substr(cut + 1);
    if (CompareStringOrdinal(file_path->c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL)
        return "ほかの場所（" + narrow(*file_path) + "）を指すリンクです";
    return std::nullopt;
}

std::string sid_text(PSID sid) {
    owned_local<wchar_t*> text;
    if (!sid || !ConvertSidToStringSidW(sid, text.out())) return "";
    return narrow(text.get());
}

// The owner and the access list of what a handle has open, as plain data.
std::optional<Security_view> security_view(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    owned_local<PSECURITY_DESCRIPTOR> descriptor;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, descriptor.out()) != ERROR_SUCCESS)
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

// ntdll's calls that open a name relative to a folder's handle and rename
// a file by its handle; the install cannot go on without them.
const win32::ntdll_calls& nt() {
    const auto& calls = win32::ntdll();
    if (!calls.create_file || !calls.set_information_file || !calls.status_to_error)
        throw Failure{ERROR_PROC_NOT_FOUND, "ntdll.dll の NtCreateFile などが見つかりません（エラー " +
                                                std::to_string(ERROR_PROC_NOT_FOUND) + "）"};
    return calls;
}

// FileRenameInformation, in NtSetInformationFile's numbering.
constexpr auto file_rename_information = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr ACCESS_MASK folder_rights = FILE_READ_ATTRIBUTES | READ_CONTROL | FILE_TRAVERSE | SYNCHRONIZE;
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` in the folder `folder` holds, the name itself when it is a
// link; gives the system's error, 0 when opened.
DWORD open_in(HANDLE folder, const std::wstring& name, ACCESS_MASK rights, ULONG share,
              ULONG disposition, ULONG options, owned_handle& opened) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    NTSTATUS status = nt().create_file(&handle, rights | SYNCHRONIZE, &attributes, &io, nullptr,
                                  FILE_ATTRIBUTE_NORMAL, share, disposition,
                                  options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                  nullptr, 0);
    if (status < 0) return nt().status_to_error(status);
    opened.reset(handle);
    return 0;
}

bool no_such_name(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Renames the open file to `name` in the folder `folder` holds, over a
// file of that name when `replace`: one step, so the name holds either the
// old file or the new one. (Wine's SetFileInformationByHandle refuses a
// RootDirectory, ntdll's call takes it on Windows and Wine alike.)
DWORD rename_into(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    std::size_t bytes = name.size() * sizeof(wchar_t);
    std::string buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io;
    NTSTATUS status = nt().set_information_file(file, &io, info, static_cast<ULONG>(buffer.size()),
                                           file_rename_information);
    return status < 0 ? nt().status_to_error(status) : 0;
}

DWORD delete_by_handle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : GetLastError();
}

// The account this code runs as: the thread's when it impersonates, else
// the process's.
std::string own_account() {
    owned_handle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.out()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        return "";
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (!size || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return "";
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// The walk's system calls: each folder opened relative to the one above
// it, as itself (never through a link), the last one held.
class nt_folder_steps final : public Folder_steps {
public:
    Folder_facts open_root(const std::wstring& root) override {
        current_.reset(CreateFileW(root.c_str(), folder_rights, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        where_ = root;
        if (!current_.valid()) {
            DWORD error = GetLastError();
            if (no_such_name(error) || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME)
                return Folder_facts{false};
            fail(error, root, "を開けません");
        }
        return facts();
    }
    Folder_facts open_child(const std::wstring& name) override {
        owned_handle child;
        std::wstring path = where_ + (where_.back() == L'\\' ? L"" : L"\\") + name;
        DWORD error = open_in(current_.get(), name, folder_rights, share_all, FILE_OPEN,
                              FILE_OPEN_FOR_BACKUP_INTENT, child);
        if (no_such_name(error)) return Folder_facts{false};
        if (error) fail(error, path, "を開けません");
        current_.reset(child.release());
        where_ = path;
        return facts();
    }
    std::string owner() override {
        PSID owner = nullptr;
        owned_local<PSECURITY_DESCRIPTOR> descriptor;
        if (GetSecurityInfo(current_.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, descriptor.out()) != ERROR_SUCCESS)
            return "";
        return sid_text(owner);
    }
    std::optional<std::wstring> final_path() override { return mivo::setup::final_path(current_.get()); }
    bool same_path(const std::wstring& a, const std::wstring& b) override {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
    HANDLE get() const { return current_.get(); }
    bool open() const { return current_.valid(); }

private:
    Folder_facts facts() {
        DWORD attributes = attributes_of(current_.get(), where_);
        Folder_facts facts;
        facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return facts;
    }
    owned_handle current_;
    std::wstring where_;
};

// The folder a walk ended at: the install folder, or, when it is not there
// (yet), the nearest one above it.
struct Checked_folder {
    nt_folder_steps steps;
    bool reached = false;
    std::wstring path;   // as checked
    std::wstring final;  // as the system gives it
};

// Walks to `folder` (folder_walk.h); raises a Failure naming what is
// refused. A drive or share that is not there is no failure: nothing is
// reached.
void walk(const std::wstring& folder, Checked_folder& checked) {
    // A short name (PROGRA~1) is compared in its long form; the walk itself
    // opens the names as given.
    std::wstring full = folder;
    DWORD length = GetLongPathNameW(folder.c_str(), nullptr, 0);
    if (length) {
        std::wstring long_form(length, L'\0');
        DWORD written = GetLongPathNameW(folder.c_str(), long_form.data(), length);
        if (written && written < length) full = long_form.substr(0, written);
    }
    auto parts = folder_parts(full);
    if (!parts) fail(ERROR_BAD_PATHNAME, folder, "はフォルダーの完全なパスではありません");
    Walk_result result = walk_to(checked.steps, *parts, own_account());
    using refusal = Walk_result::refusal;
    switch (result.why) {
        case refusal::none:
            break;
        case refusal::not_folder:
            fail(ERROR_DIRECTORY, result.folder, "はフォルダーではありません");
        case refusal::link:
            fail(ERROR_REPARSE_TAG_INVALID, result.folder,
                 "はリンク（再解析ポイント、ジャンクション）です。リンクの先には読み書きしません");
        case refusal::owner:
            fail(ERROR_INVALID_OWNER, result.folder,
                 "の所有者（" + narrow(result.found_path) +
                     "）が Administrators、SYSTEM、TrustedInstaller のどれでもありません。"
                     "所有者を Administrators にしてください");
        case refusal::elsewhere:
            fail(ERROR_REPARSE_TAG_INVALID, result.folder,
                 "は実際にはほかの場所（" + narrow(result.found_path) +
                     "）にあります。途中のリンクやジャンクションの先には読み書きしません");
        case refusal::unknown_path:
            fail(ERROR_BAD_PATHNAME, result.folder, "がどこにあるフォルダーか確かめられません");
    }
    checked.reached = result.end == Walk_result::ends::reached;
    checked.path = result.folder;
    if (auto final = checked.steps.final_path()) checked.final = *final;
}

// `name` in the checked folder, for messages.
std::wstring inside(const Checked_folder& folder, const std::wstring& name) {
    return folder.path + (!folder.path.empty() && folder.path.back() == L'\\' ? L"" : L"\\") + name;
}

// What the file open as `name` in `folder` is; a Failure ending with
// `then` when it is not the folder's own plain file.
void check_in_place(Checked_folder& folder, HANDLE file, const std::wstring& name,
                    const std::string& then) {
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring path = inside(folder, name);
    if (!GetFileInformationByHandle(file, &info)) fail(GetLastError(), path, "の属性を読めません");
    File_facts facts;
    facts.reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.links = info.nNumberOfLinks;
    facts.final_path = final_path(file);
    std::string why;
    switch (file_out_of_place(folder.steps, facts, folder.final, name)) {
        case file_refusal::none:
            return;
        case file_refusal::link:
            why = "リンク（再解析ポイント）です";
            break;
        case file_refusal::folder:
            why = "フォルダーです";
            break;
        case file_refusal::hard_links:
            why = "ほかの名前（ハードリンク）も持つファイルです";
            break;
        case file_refusal::elsewhere:
            why = "ほかの場所（" + narrow(plain_final_path(*facts.final_path)) + "）を指すリンクです";
            break;
        case file_refusal::unknown_path:
            why = "どこにあるファイルか確かめられません";
            break;
    }
    fail(ERROR_REPARSE_TAG_INVALID, path, "は" + why + "。" + then);
}

// `path` cut into its folder and its name.
std::pair<std::wstring, std::wstring> folder_and_name(const std::wstring& path) {
    std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) fail(ERROR_BAD_PATHNAME, path, "はファイルの完全なパスではありません");
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::wstring& path) {
    auto [folder_path, name] = folder_and_name(path);
    Checked_folder folder;
    walk(folder_path, folder);
    if (!folder.reached) return std::nullopt;
    owned_handle file;
    DWORD error = open_in(folder.steps.get(), name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, 0, file);
    if (no_such_name(error)) return std::nullopt;
    if (error) fail(error, path, "を読めません");
    check_in_place(folder, file.get(), name, "リンクの先には読み書きしません");
    return bytes_of(file.get(), path);
}

std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why) {
    why.clear();
    std::wstring path = folder + name;
    owned_handle folder_handle(open_folder(folder, READ_CONTROL));
    if (!folder_handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        why = "its folder cannot be opened to read its permissions (error " + std::to_string(error) + ")";
        return std::nullopt;
    }
    owned_handle handle(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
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

void check_writable(const std::wstring& folder) {
    Checked_folder nearest;
    walk(folder, nearest);
    if (!nearest.steps.open())
        fail(ERROR_PATH_NOT_FOUND, folder, "のドライブがありません");
    // A folder when the install makes the folder, else a file, made and
    // deleted at once under a name nobody can guess.
    std::wstring probe = unguessable_name(L"mivo_setup");
    owned_handle made;
    DWORD error = open_in(nearest.steps.get(), probe, DELETE, 0, FILE_CREATE,
                          nearest.reached ? FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE
                                          : FILE_DIRECTORY_FILE,
                          made);
    if (error)
        fail(error, nearest.path, nearest.reached ? "に書き込めません" : "にフォルダーを作れません");
    if (!nearest.reached) delete_by_handle(made.get());
}

namespace {

// The replacement's steps by handles, in the checked folder: the new file
// is renamed over the old one in one step (the old one needs no backup), or
// moved into place; the held handle of the new file is what is renamed or
// deleted, so no other file can be taken for it.
class handle_replace_steps final : public Replace_steps {
public:
    handle_replace_steps(HANDLE folder, HANDLE replacement, const std::wstring& target,
                         const std::wstring& temporary)
        : folder_(folder), replacement_(replacement), target_(target), temporary_(temporary) {}
    std::uint32_t replace() override { return rename_into(replacement_, folder_, target_, true); }
    bool exists(place which) override {
        if (which == place::backup) return false;
        owned_handle probe;
        return open_in(folder_, which == place::target ? target_ : temporary_, FILE_READ_ATTRIBUTES,
                       share_all, FILE_OPEN, 0, probe) == 0;
    }
    std::uint32_t move(place from, place to) override {
        if (from != place::replacement || to != place::target) return ERROR_FILE_NOT_FOUND;
        return rename_into(replacement_, folder_, target_, false);
    }
    void remove(place which) override {
        if (which == place::replacement) delete_by_handle(replacement_);
    }
    void wait(int attempt) override { Sleep(200 * (attempt + 1)); }

private:
    HANDLE folder_;
    HANDLE replacement_;
    std::wstring target_, temporary_;
};

// A file's access list, and whether it is protected from what its folder
// passes on.
struct Access_list {
    owned_local<PSECURITY_DESCRIPTOR> descriptor;
    PACL dacl = nullptr;  // in the descriptor
    bool is_protected = false;
};

DWORD read_access_list(HANDLE file, Access_list& list) {
    DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &list.dacl, nullptr, list.descriptor.out());
    if (error != ERROR_SUCCESS) return error;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(list.descriptor.get(), &control, &revision)) return GetLastError();
    list.is_protected = (control & SE_DACL_PROTECTED) != 0;
    return 0;
}

bool same_access(const Access_list& a, const Access_list& b) {
    if (a.is_protected != b.is_protected || !a.dacl != !b.dacl) return false;
    return !a.dacl || (a.dacl->AclSize == b.dacl->AclSize &&
                       std::memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0);
}

// The old file's permissions and attributes, put on the new one, as
// ReplaceFileW would keep them. The access list is set only when it
// differs from the one the new file got from its folder (Wine would turn
// the same list into other Unix modes).
DWORD keep_permissions(HANDLE old_file, HANDLE new_file) {
    Access_list old_list, new_list;
    DWORD error = read_access_list(old_file, old_list);
    if (!error) error = read_access_list(new_file, new_list);
    if (error) return error;
    if (!same_access(old_list, new_list)) {
        SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                    (old_list.is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetSecurityInfo(new_file, SE_FILE_OBJECT, what, nullptr, nullptr, old_list.dacl, nullptr);
        if (error != ERROR_SUCCESS) return error;
    }
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(old_file, FileBasicInfo, &basic, sizeof basic)) return GetLastError();
    FILE_BASIC_INFO attributes{};
    attributes.FileAttributes = basic.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (!attributes.FileAttributes) attributes.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(new_file, FileBasicInfo, &attributes, sizeof attributes)
               ? 0
               : GetLastError();
}

}  // namespace

void write_file_bytes(const std::wstring& folder_path, const std::wstring& name, const std::string& bytes) {
    Checked_folder folder;
    walk(folder_path, folder);
    if (!folder.reached) fail(ERROR_PATH_NOT_FOUND, folder_path, "がありません");
    std::wstring path = inside(folder, name);
    owned_handle old;
    DWORD error = open_in(folder.steps.get(), name, FILE_READ_ATTRIBUTES | READ_CONTROL, share_all,
                          FILE_OPEN, 0, old);
    if (error && !no_such_name(error)) fail(error, path, "を開けません");
    bool replacing = error == 0;
    if (replacing) check_in_place(folder, old.get(), name, "リンクの先には読み書きしません");
    std::wstring temporary = unguessable_name(name);
    std::wstring temporary_path = inside(folder, temporary);
    owned_handle file;
    // FILE_CREATE: nothing that is already there, file or link, is opened.
    error = open_in(folder.steps.get(), temporary,
                    GENERIC_WRITE | DELETE | WRITE_DAC | FILE_WRITE_ATTRIBUTES | READ_CONTROL, 0,
                    FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (error) fail(error, temporary_path, "を作れません");
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        error = GetLastError();
    else if (written != bytes.size())
        error = ERROR_DISK_FULL;  // a short write without an error: no room left
    else if (!FlushFileBuffers(file.get()))
        error = GetLastError();
    else if (replacing)
        error = keep_permissions(old.get(), file.get());
    if (error) {
        delete_by_handle(file.get());
        fail(error, temporary_path, "に書き込めません");
    }
    old.reset();
    if (!replacing) {
        error = rename_into(file.get(), folder.steps.get(), name, false);
        if (error) {
            delete_by_handle(file.get());
            fail(error, path, "を置き換えられません");
        }
        return;
    }
    handle_replace_steps steps(folder.steps.get(), file.get(), name, temporary);
    Replace_outcome outcome = replace_keeping_one(steps);
    if (outcome.error == 0) return;
    std::string left = outcome.target == Replace_outcome::left::old_file   ? "元のファイルはそのままです"
                       : outcome.target == Replace_outcome::left::new_file ? "新しい内容を置きました"
                       : outcome.replacement_kept ? "新しい内容は " + narrow(temporary_path) + " に残しました"
                                                  : "ファイルがありません";
    fail(outcome.error, path, "を置き換えられません。" + left);
}

void remove_file(const std::wstring& path) {
    auto [folder_path, name] = folder_and_name(path);
    Checked_folder folder;
    walk(folder_path, folder);
    if (!folder.reached) return;
    owned_handle file;
    DWORD error = open_in(folder.steps.get(), name, DELETE | FILE_READ_ATTRIBUTES, share_all,
                          FILE_OPEN, 0, file);
    if (no_such_name(error)) return;
    if (error) fail(error, path, "を削除できません");
    // Deleted through the handle checked, so no other file can take its
    // name in between.
    check_in_place(folder, file.get(), name, "削除しません");
    if (DWORD failed = delete_by_handle(file.get())) fail(failed, path, "を削除できません");
}

}  // namespace mivo::setup
