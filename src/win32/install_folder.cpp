// The install folder's system calls by handle (install_folder.h): ntdll's
// NtCreateFile relative to the folder the walk holds, renames and deletes by
// the handle opened, and the site file beside the package.

#include "setup/install_folder.h"

#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/failure.h"
#include "setup/nt_name.h"
#include "setup/site_trust.h"
#include "win32/handle.h"
#include "win32/ntdll.h"
#include "win32/text.h"

namespace mivo::setup {

using mivo::win32::narrow;
using mivo::win32::owned_handle;
using mivo::win32::owned_local;

// The codes the portable steps name are the system's.
static_assert(windows_error::file_not_found == ERROR_FILE_NOT_FOUND);
static_assert(windows_error::path_not_found == ERROR_PATH_NOT_FOUND);
static_assert(windows_error::access_denied == ERROR_ACCESS_DENIED);
static_assert(windows_error::invalid_data == ERROR_INVALID_DATA);
static_assert(windows_error::gen_failure == ERROR_GEN_FAILURE);
static_assert(windows_error::sharing_violation == ERROR_SHARING_VIOLATION);
static_assert(windows_error::lock_violation == ERROR_LOCK_VIOLATION);
static_assert(windows_error::handle_eof == ERROR_HANDLE_EOF);
static_assert(windows_error::bad_pathname == ERROR_BAD_PATHNAME);
static_assert(windows_error::file_too_large == ERROR_FILE_TOO_LARGE);
static_assert(windows_error::directory == ERROR_DIRECTORY);
static_assert(windows_error::invalid_owner == ERROR_INVALID_OWNER);
static_assert(windows_error::reparse_tag_invalid == ERROR_REPARSE_TAG_INVALID);

namespace {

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

// What the system says of an open file, the link itself when it is one.
DWORD facts_of(HANDLE handle, file_facts& facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
    facts.reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.links = info.nNumberOfLinks;
    facts.final_path = final_path(handle);
    return 0;
}

// The whole of an open file, read to its end.
DWORD read_to_end(HANDLE handle, std::size_t largest, std::string& bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return GetLastError();
    if (size.QuadPart > static_cast<LONGLONG>(largest)) return ERROR_FILE_TOO_LARGE;
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    for (std::size_t at = 0; at < bytes.size();) {
        DWORD got = 0;
        if (!ReadFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got, nullptr))
            return GetLastError();
        if (got == 0) return ERROR_HANDLE_EOF;
        at += got;
    }
    return 0;
}

std::string sid_text(PSID sid) {
    owned_local<wchar_t*> text;
    if (!sid || !ConvertSidToStringSidW(sid, text.out())) return "";
    return narrow(text.get());
}

// The owner and the access list of what a handle has open, as plain data.
std::optional<security_view> security_view_of(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    owned_local<PSECURITY_DESCRIPTOR> descriptor;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, descriptor.out()) != ERROR_SUCCESS)
        return std::nullopt;
    security_view view;
    view.owner = sid_text(owner);
    view.has_dacl = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Every type keeps its mask right after the header.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        access_entry entry;
        entry.flags = header->AceFlags;
        entry.mask = allowed->Mask;
        switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
                entry.type = access_entry::kind::allow;
                entry.sid = sid_text(const_cast<DWORD*>(&allowed->SidStart));
                break;
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                entry.type = access_entry::kind::deny;
                break;
            default:
                entry.type = access_entry::kind::other_allow;
        }
        view.entries.push_back(entry);
    }
    return view;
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
    // A longer name would wrap to another one in the 16-bit Length.
    auto length = unicode_string_length(name.size());
    if (!length) return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = *length;
    text.MaximumLength = *length;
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

// A file's access list, and whether it is protected from what its folder
// passes on.
struct access_list {
    owned_local<PSECURITY_DESCRIPTOR> descriptor;
    PACL dacl = nullptr;  // in the descriptor
    bool is_protected = false;
};

DWORD read_access_list(HANDLE file, access_list& list) {
    DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &list.dacl, nullptr, list.descriptor.out());
    if (error != ERROR_SUCCESS) return error;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(list.descriptor.get(), &control, &revision)) return GetLastError();
    list.is_protected = (control & SE_DACL_PROTECTED) != 0;
    return 0;
}

bool same_access(const access_list& a, const access_list& b) {
    if (a.is_protected != b.is_protected || !a.dacl != !b.dacl) return false;
    return !a.dacl || (a.dacl->AclSize == b.dacl->AclSize &&
                       std::memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0);
}

// The old file's permissions and attributes, put on the new one, as
// ReplaceFileW would keep them. The access list is set only when it
// differs from the one the new file got from its folder (Wine would turn
// the same list into other Unix modes).
DWORD keep_permissions(HANDLE old_file, HANDLE new_file) {
    access_list old_list, new_list;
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

// How each open_mode opens a file: its rights, its sharing, its
// disposition and options.
struct open_way {
    ACCESS_MASK rights;
    ULONG share, disposition, options;
};

open_way way_of(open_mode mode) {
    switch (mode) {
        case open_mode::read: return {GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, 0};
        case open_mode::copy: return {GENERIC_READ | READ_CONTROL, share_all, FILE_OPEN, 0};
        // The rename over it and the delete need DELETE, which another
        // program's handle that does not share delete refuses.
        case open_mode::claim:
            return {DELETE | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | READ_CONTROL, share_all, FILE_OPEN, 0};
        case open_mode::record: return {GENERIC_READ | DELETE, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE};
        case open_mode::look_for: return {FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0};
        case open_mode::remove: return {DELETE | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0};
        // FILE_CREATE: nothing that is already there, file or link, is opened.
        case open_mode::make_file:
            return {GENERIC_WRITE | DELETE | WRITE_DAC | FILE_WRITE_ATTRIBUTES | READ_CONTROL, 0, FILE_CREATE,
                    FILE_NON_DIRECTORY_FILE};
        case open_mode::probe_file:
            return {DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE};
        case open_mode::probe_folder: return {DELETE, 0, FILE_CREATE, FILE_DIRECTORY_FILE};
    }
    return {0, 0, FILE_OPEN, 0};
}

bool no_such_name(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The walk's calls, each folder opened relative to the one above it, as
// itself (never through a link), the last one held; and the files in it.
class system_install_folder final : public install_folder_calls {
public:
    folder_facts open_root(const std::wstring& root) override {
        folder_.reset(CreateFileW(root.c_str(), folder_rights, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        where_ = root;
        if (!folder_.valid()) {
            DWORD error = GetLastError();
            if (no_such_name(error) || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME)
                return folder_facts{false};
            raise_for(error, root, "を開けません");
        }
        return opened_folder_facts();
    }
    folder_facts open_child(const std::wstring& name) override {
        owned_handle child;
        std::wstring path = where_ + (where_.back() == L'\\' ? L"" : L"\\") + name;
        DWORD error = open_in(folder_.get(), name, folder_rights, share_all, FILE_OPEN,
                              FILE_OPEN_FOR_BACKUP_INTENT, child);
        if (no_such_name(error)) return folder_facts{false};
        if (error) raise_for(error, path, "を開けません");
        folder_ = std::move(child);
        where_ = path;
        return opened_folder_facts();
    }
    std::string owner() override {
        PSID owner = nullptr;
        owned_local<PSECURITY_DESCRIPTOR> descriptor;
        if (GetSecurityInfo(folder_.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, descriptor.out()) != ERROR_SUCCESS)
            return "";
        return sid_text(owner);
    }
    std::optional<std::wstring> final_path() override { return setup::final_path(folder_.get()); }
    bool same_path(const std::wstring& a, const std::wstring& b) override {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    }

    std::wstring long_form(const std::wstring& folder) override {
        DWORD length = GetLongPathNameW(folder.c_str(), nullptr, 0);
        if (!length) return folder;
        std::wstring long_form(length, L'\0');
        DWORD written = GetLongPathNameW(folder.c_str(), long_form.data(), length);
        return written && written < length ? long_form.substr(0, written) : folder;
    }
    std::string own_account() override { return setup::own_account(); }
    bool holds_folder() const override { return folder_.valid(); }
    std::uint32_t open(held which, const std::wstring& name, open_mode mode) override {
        open_way way = way_of(mode);
        return open_in(folder_.get(), name, way.rights, way.share, way.disposition, way.options, file(which));
    }
    void close(held which) override { file(which).reset(); }
    std::uint32_t facts(held which, file_facts& facts) override { return facts_of(file(which).get(), facts); }
    std::uint32_t identity(held which, file_identity& id) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file(which).get(), &info)) return GetLastError();
        id.volume = info.dwVolumeSerialNumber;
        id.file = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        return 0;
    }
    std::uint32_t read_all(held which, std::size_t largest, std::string& bytes) override {
        return read_to_end(file(which).get(), largest, bytes);
    }
    std::uint32_t write_all(held which, const std::string& bytes) override {
        DWORD written = 0;
        if (!WriteFile(file(which).get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return GetLastError();
        if (written != bytes.size()) return ERROR_DISK_FULL;  // a short write without an error: no room left
        return FlushFileBuffers(file(which).get()) ? 0 : GetLastError();
    }
    std::uint32_t copy_permissions(held from, held to) override {
        return keep_permissions(file(from).get(), file(to).get());
    }
    std::uint32_t rename(held which, const std::wstring& name, bool replace) override {
        return rename_into(file(which).get(), folder_.get(), name, replace);
    }
    std::uint32_t remove(held which) override { return delete_by_handle(file(which).get()); }
    bool random_bytes(unsigned char* out, std::size_t count) override {
        return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(count),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    }
    void wait(int attempt) override { Sleep(200 * (attempt + 1)); }

private:
    folder_facts opened_folder_facts() {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(folder_.get(), &info)) raise_for(GetLastError(), where_, "の属性を読めません");
        folder_facts facts;
        facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        return facts;
    }
    owned_handle& file(held which) { return files_[static_cast<std::size_t>(which)]; }

    owned_handle folder_;
    std::wstring where_;
    owned_handle files_[3];
};

}  // namespace

std::unique_ptr<install_folder_calls> make_install_folder_calls() {
    return std::make_unique<system_install_folder>();
}

std::optional<std::string> read_site_file(const std::wstring& folder, const std::wstring& name,
                                          std::string& why) {
    why.clear();
    std::wstring path = folder + name;
    owned_handle folder_handle(open_folder(folder, READ_CONTROL));
    if (!folder_handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        why = "its folder cannot be opened to read its permissions (error " + std::to_string(error) +
              "); let the account that installs (an administrator, or SYSTEM) read it";
        return std::nullopt;
    }
    owned_handle handle(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        why = "it cannot be opened (error " + std::to_string(error) +
              "); let the account that installs read it, and close any program that holds it open";
        return std::nullopt;
    }
    // In place as the install folder's file is (folder_walk.h), against
    // the folder's own final path.
    file_facts facts;
    if (DWORD error = facts_of(handle.get(), facts)) raise_for(error, path, "の属性を読めません");
    auto folder_final = final_path(folder_handle.get());
    system_install_folder names;
    if (!folder_final || file_out_of_place(names, facts, *folder_final, name) != file_refusal::none) {
        why = "it is not a plain file of that folder (a link, or a file with other names); put a plain "
              "file there";
        return std::nullopt;
    }
    const struct {
        HANDLE handle;
        const char* what;
    } guarded[] = {{folder_handle.get(), "its folder"}, {handle.get(), "the file"}};
    for (const auto& g : guarded) {
        auto view = security_view_of(g.handle);
        if (!view) {
            why = std::string(g.what) + "'s permissions cannot be read; let the account that installs "
                  "read them";
            return std::nullopt;
        }
        if (auto reason = writable_by_standard_users(*view)) {
            why = std::string(g.what) + " can be changed by standard users: " + *reason +
                  "; to have it read, let only administrators change the file and its folder";
            return std::nullopt;
        }
    }
    BY_HANDLE_FILE_INFORMATION folder_info;
    if (!GetFileInformationByHandle(folder_handle.get(), &folder_info))
        raise_for(GetLastError(), folder, "の属性を読めません");
    if (folder_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = "its folder is a link (reparse point); put the package and the site file in a folder "
              "that is none";
        return std::nullopt;
    }
    std::string bytes;
    if (DWORD error = read_to_end(handle.get(), largest_settings_file, bytes)) raise_for_read(error, path);
    return bytes;
}

}  // namespace mivo::setup
