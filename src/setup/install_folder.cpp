#include "setup/install_folder.h"

#include "host/failure.h"
#include "settings_text/utf16.h"
#include "setup/action_data.h"
#include "setup/rename_retry.h"

namespace mivo::setup {

namespace {

bool no_such_name(std::uint32_t error) {
    return error == windows_error::file_not_found || error == windows_error::path_not_found;
}

// Closes what the steps held, however they end.
class held_files {
public:
    explicit held_files(install_folder_calls& calls) : calls_(calls) {}
    ~held_files() {
        for (held which : {held::probe, held::replacement, held::file}) calls_.close(which);
    }
    held_files(const held_files&) = delete;
    held_files& operator=(const held_files&) = delete;

private:
    install_folder_calls& calls_;
};

// The folder a walk ended at: the install folder, or, when it is not there
// (yet), the nearest one above it.
struct checked_folder {
    bool reached;
    std::wstring path;   // as checked
    std::wstring final;  // as the system gives it; empty when it gives none
};

// Walks to `folder` (folder_walk.h); raises a Failure naming what is
// refused. A drive or share that is not there is no failure: nothing is
// reached.
checked_folder walk(install_folder_calls& calls, const std::wstring& folder) {
    // A short name (PROGRA~1) is compared in its long form; the walk itself
    // opens the names as given.
    auto parts = parts_of(calls.long_form(folder));
    if (!parts) raise_for(windows_error::bad_pathname, folder, "はフォルダーの完全なパスではありません");
    walk_result result = walk_to(calls, *parts, calls.own_account());
    using refusal = walk_result::refusal;
    switch (result.why) {
        case refusal::none:
            break;
        case refusal::not_folder:
            raise_for(windows_error::directory, result.folder, "はフォルダーではありません");
        case refusal::link:
            raise_for(windows_error::reparse_tag_invalid, result.folder,
                 "はリンク（再解析ポイント、ジャンクション）です。リンクの先には読み書きしません");
        case refusal::owner:
            raise_for(windows_error::invalid_owner, result.folder,
                 "の所有者（" + result.owner +
                     "）が Administrators、SYSTEM、TrustedInstaller のどれでもありません。"
                     "所有者を Administrators にしてください");
        case refusal::elsewhere:
            raise_for(windows_error::reparse_tag_invalid, result.folder,
                 "は実際にはほかの場所（" + wide_to_utf8(result.found_path) +
                     "）にあります。途中のリンクやジャンクションの先には読み書きしません");
        case refusal::unknown_path:
            raise_for(windows_error::bad_pathname, result.folder, "がどこにあるフォルダーか確かめられません");
    }
    return checked_folder{result.end == walk_result::ends::reached, result.folder,
                          calls.final_path().value_or(L"")};
}

// `name` in the checked folder, for messages.
std::wstring inside(const checked_folder& folder, const std::wstring& name) {
    return folder.path + (!folder.path.empty() && folder.path.back() == L'\\' ? L"" : L"\\") + name;
}

// A Failure ending with `then` unless the file open as `which` is the
// folder's own plain file `name`.
void check_in_place(install_folder_calls& calls, const checked_folder& folder, held which,
                    const std::wstring& name, const std::string& then) {
    std::wstring path = inside(folder, name);
    file_facts facts;
    if (std::uint32_t error = calls.facts(which, facts)) raise_for(error, path, "の属性を読めません");
    std::string why;
    switch (file_out_of_place(calls, facts, folder.final, name)) {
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
            why = "ほかの場所（" + wide_to_utf8(plain_final_path(*facts.final_path)) + "）を指すリンクです";
            break;
        case file_refusal::unknown_path:
            why = "どこにあるファイルか確かめられません";
            break;
    }
    raise_for(windows_error::reparse_tag_invalid, path, "は" + why + "。" + then);
}

// `path` cut into its folder and its name.
std::pair<std::wstring, std::wstring> folder_and_name(const std::wstring& path) {
    std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) raise_for(windows_error::bad_pathname, path, "はファイルの完全なパスではありません");
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// `base`, a dot, 16 random bytes in hex and `ending`.
std::wstring unguessable_name(install_folder_calls& calls, const std::wstring& base,
                              const std::wstring& ending = L".tmp") {
    unsigned char random[16];
    if (!calls.random_bytes(random, sizeof random))
        raise_for(windows_error::gen_failure, base, "の一時ファイルの名前を作れません");
    std::string hex = to_hex(std::string(reinterpret_cast<char*>(random), sizeof random));
    return base + L"." + std::wstring(hex.begin(), hex.end()) + ending;
}

// An open error: raise_held for a sharing violation, else raise_for.
[[noreturn]] void raise_for_open(std::uint32_t error, const std::wstring& path, const std::string& what) {
    if (error == windows_error::sharing_violation) raise_held(path);
    raise_for(error, path, what);
}

// A write's record: the new file's identity, 24 hex digits (the volume's
// 8, the file's 16), then "-" when there was no old file, or "+" and the
// old file's bytes.
constexpr std::size_t identity_digits = 24;

std::string record_text(const file_identity& id, const std::optional<std::string>& old) {
    std::string raw;
    for (int shift = 24; shift >= 0; shift -= 8) raw += static_cast<char>(id.volume >> shift);
    for (int shift = 56; shift >= 0; shift -= 8) raw += static_cast<char>(id.file >> shift);
    return to_hex(raw) + (old ? "+" + *old : "-");
}

struct write_record {
    file_identity made{};
    std::optional<std::string> old;
};

// The number that `count` bytes of `raw` from `at` give, the first the
// highest.
std::uint64_t big_endian(const std::string& raw, std::size_t at, std::size_t count) {
    std::uint64_t number = 0;
    for (std::size_t i = at; i < at + count; ++i) number = number << 8 | static_cast<unsigned char>(raw[i]);
    return number;
}

std::optional<write_record> read_record(const std::string& text) {
    auto raw = from_hex(text.substr(0, identity_digits));
    if (!raw || raw->size() * 2 != identity_digits || text.size() == identity_digits) return std::nullopt;
    write_record record;
    record.made.volume = static_cast<std::uint32_t>(big_endian(*raw, 0, 4));
    record.made.file = big_endian(*raw, 4, 8);
    char mark = text[identity_digits];
    if (mark == '+') record.old = text.substr(identity_digits + 1);
    else if (mark != '-' || text.size() != identity_digits + 1) return std::nullopt;
    return record;
}

// Opens the record `name` of the checked folder as held::probe, a plain
// file of it; false when there is none.
bool open_record(install_folder_calls& calls, const checked_folder& folder, const std::wstring& name) {
    std::uint32_t error = calls.open(held::probe, name, open_mode::record);
    if (no_such_name(error)) return false;
    if (error) raise_for(error, inside(folder, name), "を開けません");
    check_in_place(calls, folder, held::probe, name, "削除しません");
    return true;
}

// Deletes `which`, a file or folder the steps made (`path`); when the
// system refuses, what a message adds: that it is left, and the error.
std::string cleared(install_folder_calls& calls, held which, const std::wstring& path) {
    std::uint32_t error = calls.remove(which);
    if (!error) return "";
    return "。" + wide_to_utf8(path) + " は削除できずに残りました（エラー " + std::to_string(error) +
           "）。手で削除してください";
}

// Makes the record `name` of a write in the checked folder (held until
// the step ends).
void keep_record(install_folder_calls& calls, const checked_folder& folder, const std::wstring& name,
                 const std::string& text) {
    std::wstring path = inside(folder, name);
    std::uint32_t error = calls.open(held::probe, name, open_mode::make_file);
    if (error) raise_for(error, path, "を作れません");
    error = calls.write_all(held::probe, text);
    if (error) raise_for(error, path, "に書き込めません" + cleared(calls, held::probe, path));
}

// Opens the file at `path` as `held::file` to delete it, shared with all,
// and checks that it is the folder's own plain file; false when there is
// none (or no folder). A file another program holds without letting it be
// deleted cannot be opened so.
bool open_to_remove(install_folder_calls& calls, const std::wstring& path) {
    auto [folder_path, name] = folder_and_name(path);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached) return false;
    std::uint32_t error = calls.open(held::file, name, open_mode::remove);
    if (no_such_name(error)) return false;
    if (error == windows_error::sharing_violation || error == windows_error::lock_violation)
        raise_for(error, path,
                  "はほかのプログラム（エディター、バックアップ、ウイルス対策など）が開いているので削除できません。"
                  "そのプログラムを閉じてから、もう一度実行してください");
    if (error) raise_for(error, path, "を削除できません");
    check_in_place(calls, folder, held::file, name, "削除しません");
    return true;
}

}  // namespace

std::optional<std::string> read_file_bytes(install_folder_calls& calls, const std::wstring& path) {
    held_files files(calls);
    auto [folder_path, name] = folder_and_name(path);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached) return std::nullopt;
    std::uint32_t error = calls.open(held::file, name, open_mode::read);
    if (no_such_name(error)) return std::nullopt;
    if (error) raise_for_open(error, path, "を読めません");
    check_in_place(calls, folder, held::file, name, "リンクの先には読み書きしません");
    std::string bytes;
    error = calls.read_all(held::file, largest_settings_file, bytes);
    if (error) raise_for_read(error, path);
    return bytes;
}

void check_writable(install_folder_calls& calls, const std::wstring& folder) {
    held_files files(calls);
    checked_folder nearest = walk(calls, folder);
    if (!calls.holds_folder()) raise_for(windows_error::path_not_found, folder, "のドライブがありません");
    // A folder when the install makes the folder, else a file, made and
    // deleted at once under a name nobody can guess.
    std::wstring probe = unguessable_name(calls, L"mivo_setup");
    std::uint32_t error =
        calls.open(held::replacement, probe, nearest.reached ? open_mode::probe_file : open_mode::probe_folder);
    if (error) raise_for(error, nearest.path, nearest.reached ? "に書き込めません" : "にフォルダーを作れません");
    if (nearest.reached) return;
    std::uint32_t failed = calls.remove(held::replacement);
    if (failed) raise_for(failed, inside(nearest, probe), "（書き込めるか確かめるために作ったフォルダー）を削除できません");
}

void check_replaceable(install_folder_calls& calls, const std::wstring& path) {
    held_files files(calls);
    auto [folder_path, name] = folder_and_name(path);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached) return;
    std::uint32_t error = calls.open(held::file, name, open_mode::claim);
    if (error && !no_such_name(error)) raise_for_open(error, path, "を開けません");
}

std::wstring new_record_name(install_folder_calls& calls) {
    return unguessable_name(calls, L"mivo_setup", L".written");
}

void write_file_bytes(install_folder_calls& calls, const std::wstring& folder_path, const std::wstring& name,
                      const std::string& bytes, const std::wstring& record) {
    held_files files(calls);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached) raise_for(windows_error::path_not_found, folder_path, "がありません");
    std::wstring path = inside(folder, name);
    std::uint32_t error = calls.open(held::file, name, open_mode::copy);
    if (error && !no_such_name(error)) raise_for_open(error, path, "を開けません");
    bool replacing = error == 0;
    std::optional<std::string> old;
    if (replacing) {
        check_in_place(calls, folder, held::file, name, "リンクの先には読み書きしません");
        if (!record.empty()) {
            old.emplace();
            if (std::uint32_t failed = calls.read_all(held::file, largest_settings_file, *old))
                raise_for_read(failed, path);
        }
    }
    std::wstring temporary = unguessable_name(calls, name);
    std::wstring temporary_path = inside(folder, temporary);
    error = calls.open(held::replacement, temporary, open_mode::make_file);
    if (error) raise_for(error, temporary_path, "を作れません");
    error = calls.write_all(held::replacement, bytes);
    if (!error && replacing) error = calls.copy_permissions(held::file, held::replacement);
    if (error) raise_for(error, temporary_path, "に書き込めません" + cleared(calls, held::replacement, temporary_path));
    if (!record.empty()) {
        // Kept before the new file takes the name, so that a rollback knows
        // it whenever it could be there.
        file_identity made{};
        if (std::uint32_t failed = calls.identity(held::replacement, made))
            raise_for(failed, temporary_path, "の属性を読めません" + cleared(calls, held::replacement, temporary_path));
        try {
            keep_record(calls, folder, record, record_text(made, old));
        } catch (Failure& failure) {
            failure.description += cleared(calls, held::replacement, temporary_path);
            throw;
        }
    }
    calls.close(held::file);
    if (!replacing) {
        error = calls.rename(held::replacement, name, false);
        if (error) raise_for(error, path, "を置き換えられません" + cleared(calls, held::replacement, temporary_path));
        return;
    }
    // The new file is renamed over the old one in one step, by the handle
    // held, so no other file can be taken for it.
    auto there = [&](const std::wstring& which) {
        bool found = calls.open(held::probe, which, open_mode::look_for) == 0;
        calls.close(held::probe);
        return found;
    };
    error = rename_retried([&] { return calls.rename(held::replacement, name, true); },
                           [&] { return there(name); }, [&](int attempt) { calls.wait(attempt); });
    if (error == 0) return;
    std::string left;
    if (there(name)) {
        left = "元のファイルはそのままです" + cleared(calls, held::replacement, temporary_path);
    } else if (calls.rename(held::replacement, name, false) == 0) {
        left = "新しい内容を置きました";
    } else {
        left = there(temporary) ? "新しい内容は " + wide_to_utf8(temporary_path) + " に残しました"
                                : "ファイルがありません";
    }
    raise_for(error, path, "を置き換えられません。" + left);
}

void remove_file(install_folder_calls& calls, const std::wstring& path) {
    held_files files(calls);
    // Deleted through the handle checked, so no other file can take its
    // name in between.
    if (!open_to_remove(calls, path)) return;
    if (std::uint32_t failed = calls.remove(held::file)) raise_for(failed, path, "を削除できません");
}

void check_removable(install_folder_calls& calls, const std::wstring& path) {
    held_files files(calls);
    open_to_remove(calls, path);
}

undone undo_write(install_folder_calls& calls, const std::wstring& folder_path, const std::wstring& name,
                  const std::wstring& record_name) {
    held_files files(calls);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached || !open_record(calls, folder, record_name)) return undone::nothing;
    std::wstring record_path = inside(folder, record_name);
    std::string text;
    std::uint32_t error = calls.read_all(held::probe, largest_settings_file + identity_digits + 1, text);
    if (error) raise_for_read(error, record_path);
    std::optional<write_record> record = read_record(text);
    // The record is of use to this rollback only.
    if (std::uint32_t failed = calls.remove(held::probe)) raise_for(failed, record_path, "を削除できません");
    if (!record) raise_for(windows_error::invalid_data, record_path, "を読めません。ほかのファイルには触れません");

    std::wstring path = inside(folder, name);
    error = calls.open(held::file, name, open_mode::claim);
    bool there = error == 0;
    if (error && !no_such_name(error)) raise_for_open(error, path, "を開けません");
    if (there) {
        file_identity now{};
        if (std::uint32_t failed = calls.identity(held::file, now)) raise_for(failed, path, "の属性を読めません");
        if (!(now == record->made)) return undone::not_ours;
    }
    if (!record->old) {
        if (!there) return undone::nothing;
        if (std::uint32_t failed = calls.remove(held::file)) raise_for(failed, path, "を削除できません");
        return undone::removed;
    }
    // The old bytes into a new file beside it, given the permissions and
    // attributes the write carried over; the write's own file is deleted
    // by the handle checked, and the new one renamed into the empty place,
    // so no file of anyone else's is written over.
    std::wstring temporary = unguessable_name(calls, name);
    std::wstring temporary_path = inside(folder, temporary);
    error = calls.open(held::replacement, temporary, open_mode::make_file);
    if (error) raise_for(error, temporary_path, "を作れません");
    error = calls.write_all(held::replacement, *record->old);
    if (!error && there) error = calls.copy_permissions(held::file, held::replacement);
    if (!error && there) error = calls.remove(held::file);
    if (error)
        raise_for(error, path, "を元に戻せません。ファイルはそのままです" +
                                   cleared(calls, held::replacement, temporary_path));
    calls.close(held::file);
    if (std::uint32_t failed = calls.rename(held::replacement, name, false))
        raise_for(failed, path, "を元に戻せません。元の内容は " + wide_to_utf8(temporary_path) + " に残しました");
    return undone::put_back;
}

void forget_write(install_folder_calls& calls, const std::wstring& folder_path, const std::wstring& record) {
    held_files files(calls);
    checked_folder folder = walk(calls, folder_path);
    if (!folder.reached || !open_record(calls, folder, record)) return;
    if (std::uint32_t failed = calls.remove(held::probe))
        raise_for(failed, inside(folder, record), "を削除できません");
}

void raise_held(const std::wstring& path) {
    std::string named = wide_to_utf8(path);
    std::string code = std::to_string(windows_error::sharing_violation);
    throw Failure{static_cast<int>(windows_error::sharing_violation),
                  named + " はほかのプログラムが開いているため、置き換えられません。"
                          "そのプログラムを閉じてから、もう一度インストールしてください。（エラー " + code + "） " +
                      named + " is open in another program and cannot be replaced: close that program and "
                              "run the install again (error " + code + ")."};
}

void raise_for(std::uint32_t code, const std::wstring& path, const std::string& what) {
    throw Failure{static_cast<int>(code),
                  wide_to_utf8(path) + " " + what + "（エラー " + std::to_string(code) + "）"};
}

void raise_for_read(std::uint32_t error, const std::wstring& path) {
    if (error == windows_error::file_too_large) raise_for(error, path, "は設定ファイルにしては大きすぎます");
    if (error == windows_error::handle_eof) raise_for(error, path, "が読んでいる間に短くなりました");
    raise_for(error, path, "を読めません");
}

}  // namespace mivo::setup
