#pragma once

// What the installer writes into dir_data.txt, decided from what it found,
// with nothing written and no system call of its own: which source gives
// each line (a property, the site file, the file there now, App Paths, the
// sample) and the bytes written, in the file's own encoding where it can
// hold them. The custom action gathers the inputs and carries out the
// result, so the rule is checked on any host.

#include <optional>
#include <string>
#include <vector>

#include "settings_text/code_page.h"
#include "settings_text/file_form.h"
#include "settings_text/file_encoding.h"
#include "setup/settings_writer.h"

namespace mivo::setup {

/// What the install fails with (ERROR_INSTALL_FAILURE).
inline constexpr int install_failure = 1603;

/// The folders on this computer, as the decision asks about them (UTF-8).
class install_view {
public:
    virtual ~install_view() = default;
    /// Whether `path` is a folder.
    virtual bool is_folder(const std::string& path) const = 0;
    /// Whether `folder` holds a file excel.exe.
    virtual bool holds_excel(const std::string& folder) const = 0;
};

/// Where a line's value comes from.
enum class line_source { property, site_file, file, app_paths, sample };

/// A folder Excel's App Paths registration names, holding excel.exe.
struct registered_excel {
    std::string folder;  // UTF-8, without the final backslash
    std::string where;   // for the log, e.g. "App Paths (64-bit), default value"
};

/// What the installer found.
struct settings_inputs {
    std::string path;                      // INSTALLDIR\dir_data.txt, for messages
    std::string excel_property;            // EXCELDIR as folder_from_property gives it; empty: not given
    std::string data_property;             // DATADIR likewise
    std::string site_path;                 // the site file, for messages
    std::optional<std::string> site_bytes;  // the site file, when it may be read
    std::optional<std::string> old_bytes;   // the file there now
    std::optional<registered_excel> app_paths;
    std::string sample_description;
    settings_folders sample;
    bool long_paths = false;  // the launcher runs with long paths on this desktop
};

/// What the install does with the file.
struct settings_decision {
    std::optional<std::string> new_bytes;  // nothing: left as it is
    line_source excel_from = line_source::file, data_from = line_source::file;
};

/// Lines 2 and 3 of a settings file as the launcher reads them, and how the
/// file is written.
struct settings_reading {
    settings_folders values;
    file_form form = file_form::bytes;
    text_encoding encoding = text_encoding::utf8;  // of an 8-bit file without a mark
};

/// The file read with the launcher's own reader; nothing when it does not
/// hold three values.
std::optional<settings_reading> decode_settings(const std::string& bytes, const ansi_code_page& code_page);

/// The decision:
/// - a property gives its line; else the site file's line; a folder given
///   that cannot be right, or that the launcher could not use on this
///   desktop (App Paths' folder too), fails the install (folder_rules.h),
///   one that is no folder here, or an Excel folder without excel.exe, is a
///   warning;
/// - a file there now keeps every line not given, byte for byte; when its
///   line 2 holds no excel.exe and none is given, App Paths' folder takes
///   its place; with nothing to change it is left as it is;
/// - a value given is written in the file's encoding (UTF-16, UTF-8, or the
///   code page of an 8-bit file read in it); when the code page cannot
///   write it (no best-fit stand-in counts), or an 8-bit file without a mark
///   would not read back as given (code page bytes that are UTF-8 too), the
///   whole file is written as UTF-8 with a byte order mark, its other text
///   kept; an edit that still would not read back as given fails, and so
///   does one whose other text cannot be converted (bytes that are no text
///   of the code page, or no UTF-8), naming the line and the character;
/// - a file that cannot be read as settings is left, and the install
///   fails, unless both folders are given: then it is written anew;
/// - with no file, line 2 comes from App Paths, else the sample, and line 3
///   from the sample.
/// Lines for the install's log (warnings among them) go into `log`, also
/// those before a failure. Raises a Failure (install_failure) with a
/// Japanese message naming the cause.
settings_decision decide_settings(const settings_inputs& inputs, const install_view& view,
                                  const ansi_code_page& code_page, std::vector<std::string>& log);

}  // namespace mivo::setup
