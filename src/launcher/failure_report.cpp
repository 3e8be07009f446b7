#include "launcher/failure_report.h"

#include <iterator>

namespace mivo {
namespace {

/// What a message line shows after its leading text.
enum class shows { nothing, code, description, current_dir, Dir_of_excel_exe, Dir_of_excel_data };

/// One line of a message: a fixed text, one value, a fixed text.
struct line {
    const char* before;
    shows value;
    const char* after;
};

// The messages, a table of lines for each stage. The texts are the ones the
// users know, spelling and ideographic spaces (U+3000) included.
const line stage_1_lines[] = {
    {"", shows::code, ""},
    {"", shows::description, ""},
    {"", shows::nothing, ""},
    {"ファイル　dir_data.txt を", shows::nothing, ""},
    {"current directoy  の　", shows::current_dir, "　に置いて下さい。"},
};
const line stage_2_lines[] = {
    {"check 3gyoume Dir_of_excel_data$ = ", shows::Dir_of_excel_data, ""},
};
const line stage_3_lines[] = {
    {"", shows::code, ""},
    {"", shows::description, ""},
    {"check excel.exe in ", shows::Dir_of_excel_exe, ""},
    {"", shows::nothing, ""},
    {"check mivo.xls in CurDir$ ", shows::current_dir, ""},
    {"", shows::nothing, ""},
    {"check Curdir Dir_of_excel_data$ = ", shows::Dir_of_excel_data, ""},
};

/// The lines of a stage's message.
struct message_lines {
    const line* begin;
    const line* end;
};

std::optional<message_lines> lines_of_stage(const std::optional<int>& stage) {
    if (stage == 1) return message_lines{std::begin(stage_1_lines), std::end(stage_1_lines)};
    if (stage == 2) return message_lines{std::begin(stage_2_lines), std::end(stage_2_lines)};
    if (stage == 3) return message_lines{std::begin(stage_3_lines), std::end(stage_3_lines)};
    return std::nullopt;
}

// The directory to show. The report is the run's last word, so a host that
// cannot tell the directory any more gets an empty place, not a second
// failure.
std::string current_dir_or_empty(host_services& host) {
    try {
        return host.current_dir();
    } catch (const Failure&) {
        return "";
    }
}

}  // namespace

std::optional<std::string> failure_message(host_services& host, const run_state& state,
                                           const Failure& failure) {
    auto lines = lines_of_stage(state.Stage);
    if (!lines) return std::nullopt;

    std::string message;
    for (const line* each = lines->begin; each != lines->end; ++each) {
        if (each != lines->begin) message += state.Crlf;
        message += each->before;
        switch (each->value) {
            case shows::nothing: break;
            case shows::code: message += std::to_string(failure.code); break;
            case shows::description: message += failure.description; break;
            case shows::current_dir: message += current_dir_or_empty(host); break;
            case shows::Dir_of_excel_exe: message += state.Dir_data.Dir_of_excel_exe; break;
            case shows::Dir_of_excel_data: message += state.Dir_data.Dir_of_excel_data; break;
        }
        message += each->after;
    }
    return message;
}

void report_failure(host_services& host, const run_state& state, const Failure& failure) {
    if (auto message = failure_message(host, state, failure)) host.show_message(*message);
}

}  // namespace mivo
