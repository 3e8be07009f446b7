// The installer's custom actions, in mivo_setup.dll.
//
// PrepareSettings runs in the install's own sequence, before anything is
// installed or removed. It decides what INSTALLDIR\dir_data.txt will hold and
// checks all that could make writing it fail, so that a failing install
// stops while the old version is still whole. What it gathers (the
// properties, the site file mivo_xls-site.txt beside the package when
// standard users can change neither it nor its folder, the file there now,
// Excel's App Paths registration) is decided on by settings_decision.h.
// It hands its decision to WriteSettings (deferred, as the system).
//
// RollbackSettings undoes that write when the install fails after it, and
// CommitSettings ends it when the install succeeds. A deferred action
// cannot set properties, and only WriteSettings learns which file it made,
// so it tells RollbackSettings in a record beside the file: the new file's
// identity (volume and file ID) and the old file's bytes. PrepareSettings
// gives all three the record's name, one nobody can guess; the record is
// made by the system in the install folder, which the walk has checked,
// and is read only as a plain file of that folder. So the rollback removes
// or replaces only the file its own install made, never another one put
// at the name meanwhile, and no file's bytes travel in the rollback's
// data. The commit and the rollback remove the record.
//
// The deferred actions take their data when the install schedules them;
// ForgetSettingsData then empties the properties that held it, and each of
// them empties CustomActionData once read, so that no list of properties
// at the end of the log holds the file's bytes (Wine's installer lists
// every property, MsiHiddenProperties or not).
//
// PrepareRemoval runs in an uninstall's own sequence, before anything is
// removed: it reads REMOVESETTINGS (removal_choice.h) and, when the file is
// to go, checks that it can be deleted, so that an uninstall that would
// keep it stops with the cause instead. RemoveSettings (deferred, as the
// system) then deletes INSTALLDIR\dir_data.txt.
//
// Errors reach the administrator in Japanese: a message box in an
// interactive install, the log in a silent one. Every entry point returns
// to the installer whatever its work throws (entry_guard.h), and every
// call of the installer's is checked: a cancel from the progress dialog
// ends the action, and the install rolls back.

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "win32/text.h"
#include "launcher/settings_file.h"
#include "setup/action_data.h"
#include "setup/entry_guard.h"
#include "setup/removal_choice.h"
#include "setup/folder_rules.h"
#include "setup/this_computer.h"
#include "setup/sample_settings.h"
#include "setup/settings_decision.h"
#include "setup/install_folder.h"

namespace {

using mivo::Failure;
using mivo::win32::narrow;
using mivo::win32::widen;

// The running install as the actions see it: its properties, its log, and
// the errors it shows. Text is UTF-8.
namespace session {

// The installer formats the text put in for "[1]" once more, so a bracket or
// brace in it (a folder named "Office [16]") is written as its escape.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == '{' || c == '}')
            out += std::string("[\\") + c + "]";
        else
            out += c;
    }
    return out;
}

// Raises the Failure of the installer's call `call` that gave `result`.
void check(UINT result, const char* call) {
    if (result != ERROR_SUCCESS)
        throw Failure{static_cast<int>(result),
                      std::string(call) + " が失敗しました（エラー " + std::to_string(result) + "）。"};
}

void send(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
    PMSIHANDLE record = MsiCreateRecord(1);
    if (!record) check(ERROR_NOT_ENOUGH_MEMORY, "MsiCreateRecord");
    check(MsiRecordSetStringW(record, 0, L"[1]"), "MsiRecordSetStringW");
    check(MsiRecordSetStringW(record, 1, widen(escaped("mivo_setup: " + text)).c_str()), "MsiRecordSetStringW");
    int answer = MsiProcessMessage(install, kind, record);
    // The administrator pressed Cancel in the progress dialog.
    if (answer == IDCANCEL) throw Failure{mivo::setup::install_cancelled, "キャンセルされました。"};
    if (answer == -1) check(ERROR_INVALID_HANDLE, "MsiProcessMessage");
}

// A property's value as the installer holds it, UTF-16; empty when it is
// not set.
std::wstring wide_property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = L"";
    UINT result = MsiGetPropertyW(install, name, none, &size);
    if (result == ERROR_SUCCESS) return L"";
    if (result != ERROR_MORE_DATA) check(result, "MsiGetPropertyW");
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    check(MsiGetPropertyW(install, name, value.data(), &size), "MsiGetPropertyW");
    value.resize(size);
    return value;
}

// A property's value; empty when it is not set.
std::string property(MSIHANDLE install, const wchar_t* name) { return narrow(wide_property(install, name)); }

// Sets a property (for a deferred action: its CustomActionData).
void set_property(MSIHANDLE install, const wchar_t* name, const std::string& value) {
    check(MsiSetPropertyW(install, name, widen(value).c_str()), "MsiSetPropertyW");
}

// A line in the install's log.
void log_line(MSIHANDLE install, const std::string& text) {
    send(install, INSTALLMESSAGE_INFO, text);
}

// An error: a message box in an interactive install, a line in the log in
// a silent one. The text goes into field 1 of a "[1]" record, its brackets
// and braces escaped, so a path is shown as it is. It never throws: it is
// what a failing action says last, and a cancel then changes nothing.
void report_error(MSIHANDLE install, const std::string& text) noexcept {
    try {
        send(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
             text.empty() ? "予期しないエラーです。" : text);
    } catch (...) {
        // Nothing more can be said.
    }
}

}  // namespace session

using mivo::setup::install_failure;
static_assert(install_failure == ERROR_INSTALL_FAILURE);
static_assert(mivo::setup::install_cancelled == ERROR_INSTALL_USEREXIT);

// The site file: the site's lines 2 and 3 beside the package, under a name
// of its own, so that no dir_data.txt (the zip's sample, or one a user put
// beside the package) is ever taken for it. The system writes them for
// every user, so the file counts only when standard users can change
// neither it nor its folder.
constexpr const char* site_file_name = "mivo_xls-site.txt";

void find_site_file(MSIHANDLE install, mivo::setup::settings_inputs& inputs) {
    std::wstring database = widen(session::property(install, L"OriginalDatabase"));
    std::size_t cut = database.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    std::wstring folder = database.substr(0, cut + 1);
    inputs.site_path = narrow(folder + widen(site_file_name));
    std::wstring old_name = folder + widen(mivo::settings_file_name);
    if (mivo::setup::exists(old_name))
        session::log_line(install, "ignored " + narrow(old_name) + ": a site file is named " +
                                           site_file_name + " now");
    // Explorer hides known extensions: "mivo_xls-site.txt" typed as a new
    // text file's name is saved as this.
    std::wstring doubled = folder + widen(site_file_name) + L".txt";
    if (mivo::setup::exists(doubled))
        session::log_line(install, "ignored " + narrow(doubled) + ": it is probably the site file saved with "
                                   "a hidden extension (.txt twice); rename it to " + site_file_name);
    std::string why;
    inputs.site_bytes = mivo::setup::read_site_file(folder, widen(site_file_name), why);
    if (!why.empty())
        session::log_line(install, "ignored the site file " + inputs.site_path + ": " + why);
    else if (!inputs.site_bytes)
        session::log_line(install, "no site file " + inputs.site_path);
}

// A refusal of a value given: its English text in the log, the install
// failing with the Japanese one.
[[noreturn]] void refuse(MSIHANDLE install, const mivo::setup::refusal& why) {
    session::log_line(install, "refused: " + why.english);
    throw Failure{install_failure, why.japanese};
}

// UTF-16 text as the portable rules take it.
std::u16string units_of(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// A folder property's value, refused when UTF-8 cannot carry it.
std::string folder_property(MSIHANDLE install, const wchar_t* name) {
    std::wstring value = session::wide_property(install, name);
    if (auto why = mivo::setup::refused_units(narrow(name), units_of(value))) refuse(install, *why);
    return narrow(value);
}

void prepare_settings(MSIHANDLE install) {
    std::string dir = folder_property(install, L"INSTALLDIR");
    if (dir.empty()) throw Failure{install_failure, "INSTALLDIR が空です。"};
    if (auto why = mivo::setup::refused_install_dir(dir)) refuse(install, *why);
    if (dir.back() != '\\') dir += '\\';
    std::wstring folder = widen(dir);
    std::wstring target = folder + widen(mivo::settings_file_name);

    mivo::setup::settings_inputs inputs;
    inputs.path = narrow(target);
    inputs.excel_property = mivo::setup::folder_from_property(folder_property(install, L"EXCELDIR"));
    inputs.data_property = mivo::setup::folder_from_property(folder_property(install, L"DATADIR"));
    find_site_file(install, inputs);
    inputs.old_bytes = mivo::setup::read_file_bytes(*mivo::setup::make_install_folder_calls(), target);
    if (auto found = mivo::setup::registered_excel_folder()) {
        if (auto why = mivo::setup::refused_units("App Paths", units_of(found->folder))) refuse(install, *why);
        inputs.app_paths = mivo::setup::registered_excel{narrow(found->folder), found->source};
    }
    inputs.long_paths = mivo::setup::long_paths_enabled();
    inputs.sample_description = mivo::setup::sample_description;
    inputs.sample = {mivo::setup::sample_excel_dir, mivo::setup::sample_data_dir};
    auto view = mivo::setup::make_system_view();
    mivo::win32::system_code_page ansi;
    std::vector<std::string> log;  // written also when the decision fails
    auto write_log = [&] {
        for (const auto& line : log) session::log_line(install, line);
    };
    mivo::setup::settings_decision decision;
    try {
        decision = mivo::setup::decide_settings(inputs, *view, ansi, log);
    } catch (const Failure&) {
        write_log();
        throw;
    }
    write_log();

    using mivo::setup::join_fields;
    using mivo::setup::to_hex;
    std::string write = "keep", rollback = "keep", commit = "keep";
    if (decision.new_bytes) {
        auto calls = mivo::setup::make_install_folder_calls();
        // A managed install for a user who is no administrator runs this
        // action as that user; the system writes the file later.
        auto as_installing_user = [&](const std::string& what, const std::function<void()>& check) {
            try {
                check();
            } catch (const Failure& failure) {
                if (failure.code != ERROR_ACCESS_DENIED || !session::property(install, L"AdminUser").empty())
                    throw;
                session::log_line(install, "not checked that " + what +
                                               ": this action runs as a user who is no administrator");
            }
        };
        as_installing_user(dir + " can be written", [&] { mivo::setup::check_writable(*calls, folder); });
        if (mivo::setup::is_read_only(target))
            throw Failure{ERROR_ACCESS_DENIED, narrow(target) + " は読み取り専用です。書き換えられません。"};
        // Another program that holds the file would make the write fail
        // after the old version is removed: found now, while it is whole.
        as_installing_user(narrow(target) + " can be replaced",
                           [&] { mivo::setup::check_replaceable(*calls, target); });
        std::string record = narrow(mivo::setup::new_record_name(*calls));
        write = join_fields({"write", dir, to_hex(*decision.new_bytes), record});
        rollback = join_fields({"undo", dir, record});
        commit = join_fields({"forget", dir, record});
    }
    session::set_property(install, L"WriteSettings", write);
    session::set_property(install, L"RollbackSettings", rollback);
    session::set_property(install, L"CommitSettings", commit);
}

// Carries out what PrepareSettings decided: "keep", "write|DIR|HEX|RECORD",
// "undo|DIR|RECORD" or "forget|DIR|RECORD".
void carry_out(MSIHANDLE install) {
    auto fields = mivo::setup::split_fields(session::property(install, L"CustomActionData"));
    // Windows refuses a deferred action's change of a property (and keeps
    // this one out of its lists anyway); Wine takes it.
    MsiSetPropertyW(install, L"CustomActionData", L"");
    const std::string& what = fields[0];
    if (what == "keep" && fields.size() == 1) return;
    if (fields.size() >= 3 && !fields[1].empty() && !fields.back().empty()) {
        std::wstring folder = widen(fields[1]);
        std::wstring name = widen(mivo::settings_file_name);
        std::wstring record = widen(fields.back());
        std::string path = fields[1] + mivo::settings_file_name;
        auto calls = mivo::setup::make_install_folder_calls();
        if (what == "undo" && fields.size() == 3) {
            using mivo::setup::undone;
            switch (mivo::setup::undo_write(*calls, folder, name, record)) {
                case undone::nothing:
                    session::log_line(install, "nothing to undo: this install put no file at " + path);
                    break;
                case undone::removed:
                    session::log_line(install, "removed " + path);
                    break;
                case undone::put_back:
                    session::log_line(install, "put back " + path);
                    break;
                case undone::not_ours:
                    session::log_line(install, "left " + path + " as it is: it is not the file this install wrote");
                    break;
            }
            return;
        }
        if (what == "forget" && fields.size() == 3) {
            mivo::setup::forget_write(*calls, folder, record);
            return;
        }
        auto bytes = fields.size() == 4 ? mivo::setup::from_hex(fields[2]) : std::nullopt;
        if (bytes && what == "write") {
            mivo::setup::write_file_bytes(*calls, folder, name, *bytes, record);
            session::log_line(install, "wrote " + path);
            return;
        }
    }
    throw Failure{install_failure, "CustomActionData が読めません。"};
}

// The uninstall's choice of REMOVESETTINGS, and the check that the file
// can then be deleted: the file, opened to be deleted and shared with all,
// is no link and no other program's, and is not read-only. RemoveSettings
// is given the folder only when it can.
void prepare_removal(MSIHANDLE install) {
    std::string asked = session::property(install, L"REMOVESETTINGS");
    if (mivo::setup::removal_asked(asked) == mivo::setup::settings_removal::keep) {
        if (!asked.empty()) session::log_line(install, "REMOVESETTINGS=" + asked + ": dir_data.txt is kept");
        return;
    }
    const std::string stopped = "dir_data.txt を残してよいときは、REMOVESETTINGS を付けずにアンインストールしてください。"
                                "アンインストールは中止しました。何も削除していません。";
    std::string dir = session::property(install, L"INSTALLDIR");
    if (dir.empty()) throw Failure{install_failure, "INSTALLDIR が空なので dir_data.txt の場所がわかりません。" + stopped};
    if (dir.back() != '\\') dir += '\\';
    std::wstring target = widen(dir) + widen(mivo::settings_file_name);
    try {
        mivo::setup::check_removable(*mivo::setup::make_install_folder_calls(), target);
    } catch (const Failure& failure) {
        // An uninstall for a user who is no administrator runs this action
        // as that user; the system deletes the file later.
        if (failure.code != ERROR_ACCESS_DENIED || !session::property(install, L"AdminUser").empty())
            throw Failure{failure.code, failure.description + "。" + stopped};
        session::log_line(install, "not checked that " + narrow(target) + " can be deleted: "
                                       "this action runs as a user who is no administrator");
    }
    if (mivo::setup::is_read_only(target))
        throw Failure{ERROR_ACCESS_DENIED, narrow(target) + " は読み取り専用なので削除できません。"
                                           "読み取り専用の属性を外してから、もう一度実行してください。" + stopped};
    if (!mivo::setup::exists(target)) {
        session::log_line(install, "no " + narrow(target) + " to remove");
        return;
    }
    session::log_line(install, narrow(target) + " will be removed: REMOVESETTINGS=" + asked);
    session::set_property(install, L"RemoveSettings", dir);
}

// Deletes the file PrepareRemoval checked; a failure now (another program
// opened it since) fails the uninstall, which Windows Installer rolls back.
void remove_settings(MSIHANDLE install) {
    std::string dir = session::property(install, L"CustomActionData");
    if (dir.empty()) return;  // nothing to remove
    mivo::setup::remove_file(*mivo::setup::make_install_folder_calls(), widen(dir + mivo::settings_file_name));
    session::log_line(install, "removed " + dir + mivo::settings_file_name);
}

UINT run(MSIHANDLE install, void (*action)(MSIHANDLE)) noexcept {
    return mivo::setup::guarded(
        install_failure, [&] { action(install); },
        [&](const std::string& text) { session::report_error(install, text); });
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall PrepareSettings(MSIHANDLE install) {
    return run(install, prepare_settings);
}

extern "C" __declspec(dllexport) UINT __stdcall WriteSettings(MSIHANDLE install) {
    return run(install, carry_out);
}

extern "C" __declspec(dllexport) UINT __stdcall RollbackSettings(MSIHANDLE install) {
    return run(install, carry_out);
}

extern "C" __declspec(dllexport) UINT __stdcall CommitSettings(MSIHANDLE install) {
    return run(install, carry_out);
}

extern "C" __declspec(dllexport) UINT __stdcall ForgetSettingsData(MSIHANDLE install) {
    return run(install, [](MSIHANDLE handle) {
        for (const wchar_t* name : {L"WriteSettings", L"RollbackSettings", L"CommitSettings"})
            session::set_property(handle, name, "");
    });
}

extern "C" __declspec(dllexport) UINT __stdcall PrepareRemoval(MSIHANDLE install) {
    return run(install, prepare_removal);
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveSettings(MSIHANDLE install) {
    return run(install, remove_settings);
}
