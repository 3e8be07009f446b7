// The installer's custom actions, in mivo_setup.dll.
//
// PrepareSettings runs in the install's own sequence, before anything is
// installed or removed. It decides what INSTALLDIR\dir_data.txt will hold and
// checks all that could make writing it fail, so that a failing install
// stops while the old version is still whole. What it gathers (the
// properties, the site file mivo_xls-site.txt beside the package when
// standard users can change neither it nor its folder, the file there now,
// Excel's App Paths registration) is decided on by settings_decision.h.
// It hands its decision to WriteSettings (deferred, as the system), and the
// file as it was to RollbackSettings, which puts it back (or removes the
// one this install made) when the install fails after that.
//
// RemoveSettings deletes INSTALLDIR\dir_data.txt; the package runs it on an
// uninstall with REMOVESETTINGS=1 only.
//
// Errors reach the administrator in Japanese: a message box in an
// interactive install, the log in a silent one.

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "host/win32_text.h"
#include "launcher/settings_file.h"
#include "setup/action_data.h"
#include "setup/excel_registration.h"
#include "setup/msi_session.h"
#include "setup/sample_settings.h"
#include "setup/settings_decision.h"
#include "setup/settings_files.h"

namespace {

using mivo::Failure;
using mivo::win32::narrow;
using mivo::win32::widen;

constexpr int install_failure = ERROR_INSTALL_FAILURE;
static_assert(install_failure == mivo::setup::install_failure);

// The folders as the system sees them, for the decision.
class system_view final : public mivo::setup::Install_view {
public:
    bool is_folder(const std::string& path) const override {
        DWORD attributes = GetFileAttributesW(widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool holds_excel(const std::string& folder) const override {
        if (folder.empty()) return false;
        std::wstring program = widen(folder);
        if (program.back() != L'\\') program += L'\\';
        DWORD attributes = GetFileAttributesW((program + L"excel.exe").c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
};

// The site file: the site's lines 2 and 3 beside the package, under a name
// of its own, so that no dir_data.txt (the zip's sample, or one a user put
// beside the package) is ever taken for it. The system writes them for
// every user, so the file counts only when standard users can change
// neither it nor its folder.
constexpr const char* site_file_name = "mivo_xls-site.txt";

void find_site_file(MSIHANDLE install, mivo::setup::Settings_inputs& inputs) {
    std::wstring database = widen(mivo::setup::property(install, L"OriginalDatabase"));
    std::size_t cut = database.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    std::wstring folder = database.substr(0, cut + 1);
    inputs.site_path = narrow(folder + widen(site_file_name));
    std::wstring old_name = folder + widen(mivo::settings_file_name);
    if (GetFileAttributesW(old_name.c_str()) != INVALID_FILE_ATTRIBUTES)
        mivo::setup::log_line(install, "ignored " + narrow(old_name) + ": a site file is named " +
                                           site_file_name + " now");
    std::string why;
    inputs.site_bytes = mivo::setup::read_site_file(folder, widen(site_file_name), why);
    if (!why.empty())
        mivo::setup::log_line(install, "ignored the site file " + inputs.site_path + ": " + why);
}

void prepare_settings(MSIHANDLE install) {
    std::string dir = mivo::setup::property(install, L"INSTALLDIR");
    if (dir.empty()) throw Failure{install_failure, "INSTALLDIR が空です。"};
    if (dir.back() != '\\') dir += '\\';
    std::wstring folder = widen(dir);
    std::wstring target = folder + widen(mivo::settings_file_name);

    mivo::setup::Settings_inputs inputs;
    inputs.path = narrow(target);
    inputs.excel_property = mivo::setup::folder_from_property(mivo::setup::property(install, L"EXCELDIR"));
    inputs.data_property = mivo::setup::folder_from_property(mivo::setup::property(install, L"DATADIR"));
    find_site_file(install, inputs);
    inputs.old_bytes = mivo::setup::read_file_bytes(target);
    if (auto found = mivo::setup::registered_excel_folder())
        inputs.app_paths = mivo::setup::Registered_excel{narrow(found->folder), found->source};
    inputs.sample_description = mivo::setup::sample_description;
    inputs.sample = {mivo::setup::sample_excel_dir, mivo::setup::sample_data_dir};
    system_view view;
    mivo::win32::system_code_page ansi;
    std::vector<std::string> log;  // written also when the decision fails
    auto write_log = [&] {
        for (const auto& line : log) mivo::setup::log_line(install, line);
    };
    mivo::setup::Settings_decision decision;
    try {
        decision = mivo::setup::decide_settings(inputs, view, ansi, log);
    } catch (const Failure&) {
        write_log();
        throw;
    }
    write_log();

    using mivo::setup::join_fields;
    using mivo::setup::to_hex;
    std::string write = "keep", rollback = "keep";
    if (decision.new_bytes) {
        try {
            mivo::setup::check_writable(folder);
        } catch (const Failure& failure) {
            // A managed install for a user who is no administrator runs this
            // action as that user; the system writes the file later.
            if (failure.code != ERROR_ACCESS_DENIED || !mivo::setup::property(install, L"AdminUser").empty())
                throw;
            mivo::setup::log_line(install, "not checked that " + dir + " can be written: "
                                           "this action runs as a user who is no administrator");
        }
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            throw Failure{ERROR_ACCESS_DENIED, narrow(target) + " は読み取り専用です。書き換えられません。"};
        write = join_fields({"write", dir, to_hex(*decision.new_bytes)});
        rollback = inputs.old_bytes ? join_fields({"restore", dir, to_hex(*inputs.old_bytes)})
                                      : join_fields({"remove", dir});
    }
    mivo::setup::set_property(install, L"WriteSettings", write);
    mivo::setup::set_property(install, L"RollbackSettings", rollback);
}

// Carries out what PrepareSettings decided: "keep", "write|DIR|HEX",
// "restore|DIR|HEX" or "remove|DIR".
void carry_out(MSIHANDLE install) {
    auto fields = mivo::setup::split_fields(mivo::setup::property(install, L"CustomActionData"));
    const std::string& what = fields[0];
    if (what == "keep" && fields.size() == 1) return;
    if (fields.size() >= 2 && !fields[1].empty()) {
        std::wstring folder = widen(fields[1]);
        std::wstring name = widen(mivo::settings_file_name);
        if (what == "remove" && fields.size() == 2) {
            mivo::setup::remove_file(folder + name);
            mivo::setup::log_line(install, "removed " + fields[1] + mivo::settings_file_name);
            return;
        }
        auto bytes = fields.size() == 3 ? mivo::setup::from_hex(fields[2]) : std::nullopt;
        if (bytes && (what == "write" || what == "restore")) {
            mivo::setup::write_file_bytes(folder, name, *bytes);
            mivo::setup::log_line(install, (what == "write" ? "wrote " : "put back ") + fields[1] +
                                               mivo::settings_file_name);
            return;
        }
    }
    throw Failure{install_failure, "CustomActionData が読めません。"};
}

UINT run(MSIHANDLE install, void (*action)(MSIHANDLE)) {
    try {
        action(install);
        return ERROR_SUCCESS;
    } catch (const Failure& failure) {
        mivo::setup::report_error(install, failure.description);
        return ERROR_INSTALL_FAILURE;
    }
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

extern "C" __declspec(dllexport) UINT __stdcall RemoveSettings(MSIHANDLE install) {
    std::string dir = mivo::setup::property(install, L"CustomActionData");
    if (dir.empty()) return ERROR_SUCCESS;  // nothing known to remove; never block an uninstall
    if (dir.back() != '\\') dir += '\\';
    try {
        mivo::setup::remove_file(widen(dir + mivo::settings_file_name));
    } catch (const Failure& failure) {
        mivo::setup::log_line(install, failure.description);
    }
    return ERROR_SUCCESS;
}
