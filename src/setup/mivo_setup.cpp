// The installer's custom actions, in mivo_setup.dll.
//
// PrepareSettings runs in the install's own sequence, before anything is
// installed or removed. It decides what INSTALLDIR\dir_data.txt will hold and
// checks all that could make writing it fail, so that a failing install
// stops while the old version is still whole:
// - a folder given on the command line (EXCELDIR, DATADIR) sets its line;
//   else one from mivo_xls-site.txt beside the package (a site file on the
//   share the package is installed from), read only when standard users
//   can change neither the file nor its folder; a given folder that cannot
//   be right (folder_rules.h) fails the install, one that is not there, or
//   an Excel folder without excel.exe, is written with a warning;
// - a file already there is changed in the given lines only, everything
//   else byte for byte; with no folder given it is left as it is; one that
//   cannot be read as settings is left too, and the install fails, unless
//   both folders are given;
// - with no file there, a missing Excel folder is taken from Excel's App
//   Paths registration, else from the sample, like a missing data folder.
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

#include "settings_text/decoding_reader.h"
#include "host/failure.h"
#include "host/win32_text.h"
#include "launcher/settings_file.h"
#include "setup/action_data.h"
#include "setup/excel_registration.h"
#include "setup/folder_rules.h"
#include "setup/msi_session.h"
#include "setup/sample_settings.h"
#include "setup/settings_edit.h"
#include "setup/settings_files.h"
#include "setup/settings_writer.h"

namespace {

using mivo::Failure;
using mivo::setup::Folders;
using mivo::setup::unit_layout;
using mivo::win32::narrow;
using mivo::win32::widen;

constexpr int install_failure = ERROR_INSTALL_FAILURE;

class memory_source final : public mivo::byte_source {
public:
    explicit memory_source(const std::string& bytes) : bytes_(bytes) {}
    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t count = bytes_.copy(buffer, size, at_);
        at_ += count;
        return count;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

struct Settings_read {
    Folders values;
    unit_layout layout;
};

// Lines 2 and 3 as the launcher reads them, with its own reader; nothing
// when the file does not hold them.
std::optional<Settings_read> read_settings(const std::string& bytes) {
    memory_source source(bytes);
    mivo::win32::system_code_page ansi;
    mivo::decoding_reader reader(source, ansi);
    if (!reader.skip_value()) return std::nullopt;
    auto excel = reader.next_value();
    auto data = excel ? reader.next_value() : std::nullopt;
    if (!excel || !data) return std::nullopt;
    unit_layout layout = reader.form() == mivo::file_form::utf16le   ? unit_layout::utf16le
                         : reader.form() == mivo::file_form::utf16be ? unit_layout::utf16be
                                                                     : unit_layout::bytes;
    return Settings_read{{*excel, *data}, layout};
}

bool same_folders(const Folders& a, const Folders& b) {
    return a.excel_dir == b.excel_dir && a.data_dir == b.data_dir;
}

// A folder for one line, and where it came from.
struct Given {
    std::string value;   // empty: not given
    std::string source;  // for messages: the property, or the site file's line
    bool excel = false;  // Excel's folder (line 2), not the data folder
};

// The line a given folder is written as; raises a Failure naming where it
// came from when it cannot be right (folder_rules.h) or no line can carry
// it. A folder that is not there (yet), or an Excel folder without
// excel.exe, is written with a warning in the log.
std::optional<std::string> line_of(MSIHANDLE install, const Given& given) {
    if (given.value.empty()) return std::nullopt;
    if (auto refusal = mivo::setup::refused_folder(given.source, given.value, given.excel))
        throw Failure{install_failure, *refusal};
    auto line = mivo::setup::settings_line(given.value);
    if (!line)
        throw Failure{install_failure,
                      given.source + " の値「" + given.value +
                          "」には二重引用符（\"）か改行があります。dir_data.txt の行には書けません。"};
    std::wstring folder = widen(given.value);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        mivo::setup::log_line(install, "warning: " + given.value + " is no folder here (yet); "
                                       "written as given");
    else if (given.excel) {
        if (folder.back() != L'\\') folder += L'\\';
        if (GetFileAttributesW((folder + L"excel.exe").c_str()) == INVALID_FILE_ATTRIBUTES)
            mivo::setup::log_line(install, "warning: " + given.value + " holds no excel.exe; "
                                           "written as given");
    }
    return line;
}

// The site file: the site's lines 2 and 3 beside the package, under a name
// of its own, so that no dir_data.txt (the zip's sample, or one a user put
// beside the package) is ever taken for it.
constexpr const char* site_file_name = "mivo_xls-site.txt";

// Takes the lines the site file beside the package gives where no property
// does. The system writes them for every user, so the file counts only when
// standard users can change neither it nor its folder.
void take_site_file(MSIHANDLE install, Given& excel, Given& data) {
    std::wstring database = widen(mivo::setup::property(install, L"OriginalDatabase"));
    std::size_t cut = database.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    std::wstring folder = database.substr(0, cut + 1);
    std::wstring site = folder + widen(site_file_name);
    std::wstring old_name = folder + widen(mivo::settings_file_name);
    if (GetFileAttributesW(old_name.c_str()) != INVALID_FILE_ATTRIBUTES)
        mivo::setup::log_line(install, "ignored " + narrow(old_name) + ": a site file is named " +
                                           site_file_name + " now");
    std::string why;
    auto bytes = mivo::setup::read_site_file(folder, widen(site_file_name), why);
    if (!why.empty())
        mivo::setup::log_line(install, "ignored the site file " + narrow(site) + ": " + why);
    if (!bytes) return;
    auto values = read_settings(*bytes);
    if (!values)
        throw Failure{install_failure, "パッケージと同じフォルダーの " + narrow(site) +
                                           " を設定として読めません（2 行目と 3 行目の値がありません）。"};
    const struct {
        Given& given;
        const std::string& value;
        const char* line;
    } lines[] = {{excel, values->values.excel_dir, "2"}, {data, values->values.data_dir, "3"}};
    for (const auto& l : lines) {
        if (!l.given.value.empty() || l.value.empty()) continue;
        l.given.value = l.value;
        l.given.source = "パッケージと同じフォルダーの " + narrow(site) + " の " + l.line + " 行目";
        mivo::setup::log_line(install, "line " + std::string(l.line) + " from the site file " +
                                           narrow(site) + ": " + l.value);
    }
}

// What dir_data.txt will hold, decided with nothing written yet.
struct Decision {
    std::optional<std::string> old_bytes;  // the file there now
    std::optional<std::string> new_bytes;  // nothing: left as it is
};

Decision decide(MSIHANDLE install, const std::wstring& target, Given excel, Given data) {
    auto excel_line = line_of(install, excel);
    auto data_line = line_of(install, data);
    Decision decision;
    decision.old_bytes = mivo::setup::read_file_bytes(target);
    const std::string path = narrow(target);
    const std::string fresh_name = mivo::setup::sample_description;
    if (decision.old_bytes) {
        auto old = read_settings(*decision.old_bytes);
        if (old && !excel_line && !data_line) {
            mivo::setup::log_line(install, "kept " + path + " as it is: no folder given");
            return decision;
        }
        if (old) {
            auto edited = mivo::setup::replace_values(*decision.old_bytes, old->layout, excel_line,
                                                      data_line);
            auto check = edited ? read_settings(*edited) : std::nullopt;
            Folders expected{excel_line ? excel.value : old->values.excel_dir,
                             data_line ? data.value : old->values.data_dir};
            if (check && same_folders(check->values, expected)) {
                mivo::setup::log_line(install, "changing only the lines given in " + path);
                decision.new_bytes = edited;
                return decision;
            }
        }
        if (!excel_line || !data_line)
            throw Failure{install_failure,
                          "インストール先の " + path +
                              " を設定として読めません（3 つの値がありません）。ファイルはそのままです。"
                              "ファイルを直すか、EXCELDIR と DATADIR の両方を指定してください。"};
        mivo::setup::log_line(install, "writing " + path + " anew: it cannot be read as settings, "
                                       "and both folders are given");
    } else {
        if (excel.value.empty()) {
            if (auto found = mivo::setup::registered_excel_folder()) {
                excel.value = narrow(found->folder);
                mivo::setup::log_line(install, "Excel folder from " + found->source + ": " + excel.value);
            } else {
                excel.value = mivo::setup::sample_excel_dir;
                mivo::setup::log_line(install, "Excel folder from the sample (App Paths names no excel.exe): " +
                                                   excel.value);
            }
        }
        if (data.value.empty()) {
            data.value = mivo::setup::sample_data_dir;
            mivo::setup::log_line(install, "data folder from the sample: " + data.value);
        }
    }
    auto bytes = mivo::setup::settings_file(fresh_name, {excel.value, data.value});
    if (!bytes)
        throw Failure{install_failure, "Excel のフォルダー「" + excel.value + "」を dir_data.txt に書けません。"};
    decision.new_bytes = bytes;
    return decision;
}

void prepare_settings(MSIHANDLE install) {
    std::string dir = mivo::setup::property(install, L"INSTALLDIR");
    if (dir.empty()) throw Failure{install_failure, "INSTALLDIR が空です。"};
    if (dir.back() != '\\') dir += '\\';
    std::wstring folder = widen(dir);
    std::wstring target = folder + widen(mivo::settings_file_name);

    Given excel{mivo::setup::folder_from_property(mivo::setup::property(install, L"EXCELDIR")),
                "EXCELDIR", true};
    Given data{mivo::setup::folder_from_property(mivo::setup::property(install, L"DATADIR")),
               "DATADIR"};
    take_site_file(install, excel, data);
    Decision decision = decide(install, target, excel, data);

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
        rollback = decision.old_bytes ? join_fields({"restore", dir, to_hex(*decision.old_bytes)})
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
