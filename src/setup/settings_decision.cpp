#include "setup/settings_decision.h"

#include "host/failure.h"
#include "settings_text/decoding_reader.h"
#include "settings_text/memory_source.h"
#include "settings_text/utf16.h"
#include "settings_text/utf8.h"
#include "setup/folder_rules.h"
#include "setup/settings_edit.h"
#include "setup/site_file.h"
#include "setup/unconvertible.h"

namespace mivo::setup {

namespace {

// A folder for one line, and where it came from.
struct given_folder {
    std::string value;  // empty: not given
    std::string name;   // for messages: the property, or the site file's line
    line_source source;
    bool excel;            // Excel's folder (line 2), not the data folder
    std::string log_name;  // where it came from, for the log
};

[[noreturn]] void fail(const std::string& message) { throw Failure{install_failure, message}; }

// A refusal: its English text in the log, the Japanese one the failure's.
[[noreturn]] void refuse(const refusal& why, std::vector<std::string>& log) {
    log.push_back("refused: " + why.english);
    fail(why.japanese);
}

// The line a given folder is written as (settings_line's form, UTF-8);
// fails naming where it came from when it cannot be right or no line can
// carry it. A folder that is not there (yet), or an Excel folder without
// excel.exe, is written with a warning.
std::optional<std::string> line_of(const given_folder& given, const install_view& view, bool long_paths,
                                   std::vector<std::string>& log) {
    if (given.value.empty()) return std::nullopt;
    if (auto why = refused_bytes(given.name, given.log_name, given.value)) refuse(*why, log);
    if (auto refusal = refused_folder(given.name, given.value, given.excel)) fail(*refusal);
    if (auto why = refused_for_windows(given.name, given.log_name, given.value, given.excel, long_paths))
        refuse(*why, log);
    auto line = settings_line(given.value);
    if (!line)
        fail(given.name + " の値「" + given.value +
             "」には二重引用符（\"）か改行があります。dir_data.txt の行には書けません。");
    if (!view.is_folder(given.value))
        log.push_back("warning: " + given.value + " is no folder here (yet); written as given");
    else if (given.excel && !view.holds_excel(given.value))
        log.push_back("warning: " + given.value + " holds no excel.exe; written as given");
    return line;
}

// Takes the site file's lines where no property gives one.
void take_site_file(const settings_inputs& in, const ansi_code_page& code_page, given_folder& excel, given_folder& data,
                    std::vector<std::string>& log) {
    if (!in.site_bytes) return;
    auto values = decode_settings(*in.site_bytes, code_page);
    if (!values)
        fail("パッケージと同じフォルダーの " + in.site_path + " を設定として読めません。" +
             unreadable_settings_cause(*in.site_bytes, code_page));
    const struct {
        given_folder& given;
        const std::string& value;
        const char* line;
    } lines[] = {{excel, values->values.excel_dir, "2"}, {data, values->values.data_dir, "3"}};
    for (const auto& l : lines) {
        if (!l.given.value.empty() || l.value.empty()) continue;
        l.given.value = l.value;
        l.given.name = "パッケージと同じフォルダーの " + in.site_path + " の " + l.line + " 行目";
        l.given.source = line_source::site_file;
        l.given.log_name = "line " + std::string(l.line) + " of the site file";
        log.push_back("line " + std::string(l.line) + " from the site file " + in.site_path + ": " + l.value);
    }
}

// A line in the encoding of the file `old` describes; nothing when its code
// page cannot write it.
std::optional<std::string> in_file_encoding(const std::string& line, const settings_reading& old,
                                            const ansi_code_page& code_page) {
    switch (old.form) {
        // A value of a UTF-8 file whose bytes are no UTF-8 has no UTF-16
        // form.
        case file_form::utf16le: return is_valid_utf8(line) ? std::optional(utf16_bytes(line, false)) : std::nullopt;
        case file_form::utf16be: return is_valid_utf8(line) ? std::optional(utf16_bytes(line, true)) : std::nullopt;
        case file_form::utf8_bom: return line;
        case file_form::bytes: break;
    }
    if (old.encoding == text_encoding::utf8) return line;
    return code_page.written(line);
}

// An 8-bit file without a mark as UTF-8 with one, its text (up to a
// Ctrl-Z) converted from the code page when it was read in that, what
// follows kept as it is.
std::string as_utf8_with_mark(const std::string& file, const settings_reading& old,
                              const ansi_code_page& code_page) {
    std::size_t end = text_end(file);
    std::string text = file.substr(0, end);
    if (old.encoding == text_encoding::code_page) text = code_page.to_utf8(text);
    return std::string(utf8_byte_order_mark) + text + file.substr(end);
}

bool reads_as(const std::optional<std::string>& bytes, const settings_folders& expected,
              const ansi_code_page& code_page) {
    auto check = bytes ? decode_settings(*bytes, code_page) : std::nullopt;
    return check && check->values.excel_dir == expected.excel_dir &&
           check->values.data_dir == expected.data_dir;
}

// Why the file at `path` is left: the text at `bad` cannot become UTF-8,
// and the file would have to (`why`).
refusal unconvertible_refusal(const std::string& path, const text_position& bad, text_encoding encoding,
                              const ansi_code_page& code_page, const std::string& why) {
    const std::string line = std::to_string(bad.line), character = std::to_string(bad.character);
    const std::string page = std::to_string(code_page.number());
    const bool utf8 = encoding == text_encoding::utf8;
    return {"インストール先の " + path + " の " + line + " 行目の " + character + " 文字目は、" +
                (utf8 ? "UTF-8 " : "コード ページ " + page + " の文字") +
                "ではありません。指定した値を書くにはファイル全体を UTF-8 (BOM 付き) に書き換えますが、"
                "この行をそのまま残せません。ファイルはそのままです。その行を直してください。",
            "line " + line + " of " + path + ": character " + character + " is no " +
                (utf8 ? "UTF-8" : "text of code page " + page) + ", and " + why +
                ": the file would be rewritten as UTF-8 with a byte order mark; left as it is"};
}

// The file there now with the lines given changed, in its own encoding where
// it can hold them, else all of it in UTF-8 with a byte order mark.
std::string edited(const settings_inputs& in, const settings_reading& old, const given_folder& excel,
                   const given_folder& data, const std::optional<std::string>& excel_line,
                   const std::optional<std::string>& data_line, const ansi_code_page& code_page,
                   std::vector<std::string>& log) {
    const std::string& file = *in.old_bytes;
    const settings_folders expected{excel_line ? excel.value : old.values.excel_dir,
                           data_line ? data.value : old.values.data_dir};
    std::string why;  // why the file's own encoding is left
    auto in_own = [&](const std::optional<std::string>& line, const given_folder& given) -> std::optional<std::string> {
        if (!line) return std::nullopt;
        auto written = in_file_encoding(*line, old, code_page);
        if (!written)
            why = "code page " + std::to_string(code_page.number()) + " cannot write " + given.value + " (" +
                  given.log_name + ")";
        return written;
    };
    auto excel_own = in_own(excel_line, excel);
    auto data_own = in_own(data_line, data);
    if (why.empty()) {
        auto own = replace_values(file, excel_own, data_own);
        if (reads_as(own, expected, code_page)) {
            log.push_back("changing only the lines given in " + in.path);
            return *own;
        }
        why = "the lines given in its own encoding would not read back as given";
    }
    if (old.form == file_form::bytes) {
        if (auto bad = unconvertible_line(file.substr(0, text_end(file)), old.encoding, code_page))
            refuse(unconvertible_refusal(in.path, *bad, old.encoding, code_page, why), log);
        auto utf8 = replace_values(as_utf8_with_mark(file, old, code_page), excel_line, data_line);
        if (reads_as(utf8, expected, code_page)) {
            log.push_back("rewriting " + in.path + " as UTF-8 with a byte order mark, the text of "
                          "its other lines kept: " + why);
            return *utf8;
        }
    }
    fail("インストール先の " + in.path +
         " の 2 行目と 3 行目を書き換えると、指定した値として読めなくなります。ファイルはそのままです。"
         "ファイルを直すか、EXCELDIR と DATADIR の両方を指定してください。");
}

}  // namespace

std::optional<settings_reading> decode_settings(const std::string& bytes, const ansi_code_page& code_page) {
    memory_source source(bytes);
    decoding_reader reader(source, code_page);
    if (!reader.skip_value()) return std::nullopt;
    auto excel = reader.next_value();
    auto data = excel ? reader.next_value() : std::nullopt;
    if (!excel || !data) return std::nullopt;
    return settings_reading{{*excel, *data}, reader.form(), reader.encoding()};
}

settings_decision decide_settings(const settings_inputs& in, const install_view& view,
                                  const ansi_code_page& code_page, std::vector<std::string>& log) {
    settings_decision decision;
    given_folder excel{in.excel_property, "EXCELDIR", line_source::property, true, "EXCELDIR"};
    given_folder data{in.data_property, "DATADIR", line_source::property, false, "DATADIR"};
    take_site_file(in, code_page, excel, data, log);
    auto old = in.old_bytes ? decode_settings(*in.old_bytes, code_page) : std::nullopt;
    if (old && excel.value.empty() && !view.holds_excel(old->values.excel_dir)) {
        const std::string line2 = "line 2 of " + in.path + " (" + old->values.excel_dir + ")";
        if (in.app_paths) {
            excel.value = in.app_paths->folder;
            excel.name = "App Paths";
            excel.source = line_source::app_paths;
            excel.log_name = in.app_paths->where;
            log.push_back(line2 + " holds no excel.exe: Excel folder from " + in.app_paths->where + ": " +
                          excel.value);
        } else {
            log.push_back("warning: " + line2 + " holds no excel.exe, and App Paths names no folder "
                          "that does; kept");
        }
    }
    auto excel_line = line_of(excel, view, in.long_paths, log);
    auto data_line = line_of(data, view, in.long_paths, log);
    decision.excel_from = excel_line ? excel.source : line_source::file;
    decision.data_from = data_line ? data.source : line_source::file;

    if (old) {
        if (!excel_line && !data_line) {
            log.push_back("kept " + in.path + " as it is: no folder given");
            return decision;
        }
        decision.new_bytes = edited(in, *old, excel, data, excel_line, data_line, code_page, log);
        return decision;
    }
    if (in.old_bytes) {
        if (!excel_line || !data_line)
            fail("インストール先の " + in.path +
                 " を設定として読めません（3 つの値がありません）。ファイルはそのままです。"
                 "ファイルを直すか、EXCELDIR と DATADIR の両方を指定してください。");
        log.push_back("writing " + in.path + " anew: it cannot be read as settings, and both folders are given");
    }
    if (!excel_line) {
        if (in.app_paths) {
            excel.value = in.app_paths->folder;
            excel.name = "App Paths";
            excel.source = line_source::app_paths;
            excel.log_name = in.app_paths->where;
            log.push_back("Excel folder from " + in.app_paths->where + ": " + excel.value);
            line_of(excel, view, in.long_paths, log);
        } else {
            excel.value = in.sample.excel_dir;
            excel.source = line_source::sample;
            log.push_back("Excel folder from the sample (App Paths names no excel.exe): " + excel.value);
        }
        decision.excel_from = excel.source;
    }
    if (!data_line) {
        data.value = in.sample.data_dir;
        log.push_back("data folder from the sample: " + data.value);
        decision.data_from = line_source::sample;
    }
    auto bytes = settings_file(in.sample_description, {excel.value, data.value});
    if (!bytes) fail("Excel のフォルダー「" + excel.value + "」を dir_data.txt に書けません。");
    decision.new_bytes = bytes;
    return decision;
}

}  // namespace mivo::setup
