#include "launcher/launch_sequence.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace mivo {
namespace {

using testing::fake_host;
using calls = std::vector<std::string>;

fake_host host_with(std::vector<std::string> values) {
    fake_host host;
    host.file_values = std::move(values);
    return host;
}

const calls full_run = {
    "open_text_input dir_data.txt",
    "skip_value",
    "read_value",
    "read_value",
    "close_file",
    "current_dir",
    "change_drive D:\\WORK",
    "change_dir D:\\WORK",
    "launch_program C:\\OFFICE\\excel.exe | mivo.xls | 1 | in D:\\WORK",
    "change_drive C:\\START",
    "change_dir C:\\START",
};

// The calls prove the saved directory and the program's path; the record
// is checked only for the marker, which its documentation says ends at 3.
TEST(launch_sequence, a_good_run_launches_in_the_data_directory_moves_back_and_leaves_stage_3) {
    fake_host host = host_with({"x", "C:\\OFFICE", "D:\\WORK"});
    run_state state;
    EXPECT_EQ(run_launch_sequence(host, state), 0);
    EXPECT_EQ(host.calls, full_run);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.cwd, "C:\\START");
    EXPECT_EQ(state.Stage, 3);
}

// Every call of a good run, failed in turn: the stage it counts as, and
// that nothing after it runs (so the directory is not restored either).
struct failing_call {
    std::string call;
    int nth;
    int stage;

    friend void PrintTo(const failing_call& f, std::ostream* os) {
        *os << f.call << " #" << f.nth;
    }
};

const failing_call failing_calls[] = {
    {"open_text_input", 1, 1}, {"skip_value", 1, 1},   {"read_value", 1, 1},
    {"read_value", 2, 1},      {"close_file", 1, 1},   {"current_dir", 1, 2},
    {"change_drive", 1, 2},    {"change_dir", 1, 2},   {"launch_program", 1, 3},
    {"change_drive", 2, 3},    {"change_dir", 2, 3},
};

class launch_sequence_failures : public ::testing::TestWithParam<failing_call> {};

TEST_P(launch_sequence_failures, stop_at_the_failing_call_and_report_its_stage) {
    const failing_call& f = GetParam();
    fake_host host = host_with({"x", "C:\\OFFICE", "D:\\WORK"});
    host.fail(f.call, f.nth);
    run_state state;

    EXPECT_EQ(run_launch_sequence(host, state), f.stage);
    EXPECT_EQ(state.Stage, f.stage);

    // The calls up to the failing one, as in a good run; then the report
    // only (which may ask for the current directory), and one message.
    std::size_t failed_at = 0;
    for (int seen = 0; failed_at < full_run.size(); ++failed_at)
        if (full_run[failed_at].rfind(f.call, 0) == 0 && ++seen == f.nth) break;
    calls before(host.calls.begin(), host.calls.begin() + failed_at + 1);
    EXPECT_EQ(before, calls(full_run.begin(), full_run.begin() + failed_at + 1));
    calls after(host.calls.begin() + failed_at + 1, host.calls.end());
    calls report = {"show_message"};
    if (f.stage != 2) report.insert(report.begin(), "current_dir");
    EXPECT_EQ(after, report);

    // The report got the stage, the line break and the values read so far:
    // stages 1 and 3 open with the host's code and text, stage 3 names
    // line 2, stage 2 is the one line about line 3.
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& message = host.messages[0];
    if (f.stage == 2) {
        EXPECT_EQ(message, "check 3gyoume Dir_of_excel_data$ = D:\\WORK");
    } else {
        EXPECT_EQ(message.rfind("5\r\nAccess is denied.\r\n", 0), 0u) << message;
    }
    if (f.stage == 3) {
        EXPECT_NE(message.find("\r\ncheck excel.exe in C:\\OFFICE\r\n"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(each_call, launch_sequence_failures, ::testing::ValuesIn(failing_calls));

TEST(launch_sequence, a_short_settings_file_fails_in_stage_1_before_anything_moves) {
    fake_host host = host_with({"x", "C:\\OFFICE"});
    run_state state;
    EXPECT_EQ(run_launch_sequence(host, state), 1);
    EXPECT_EQ(host.calls, (calls{"open_text_input dir_data.txt", "skip_value", "read_value",
                                 "read_value", "current_dir", "show_message"}));
}

// The program the host is given is the behaviour; Excel_path and
// Command_line are read by nothing after the launch and are checked because
// the run-state record documents them as these plain joins.
TEST(launch_sequence, the_program_is_a_plain_join_and_the_record_keeps_excel_path_and_command_line) {
    struct join {
        std::string exe_dir, program, command_line;
    };
    for (const join& j : {
             join{"C:\\OFFICE\\", "C:\\OFFICE\\\\excel.exe", "C:\\OFFICE\\\\excel.exe mivo.xls"},
             join{"C:\\Program Files\\Office", "C:\\Program Files\\Office\\excel.exe",
                  "C:\\Program Files\\Office\\excel.exe mivo.xls"},
             join{"", "\\excel.exe", "\\excel.exe mivo.xls"},
         }) {
        fake_host host = host_with({"ignored, whatever it holds", j.exe_dir, "D:\\WORK"});
        run_state state;
        EXPECT_EQ(run_launch_sequence(host, state), 0);
        // The host gets the program whole and the workbook as one argument.
        EXPECT_EQ(host.calls[8], "launch_program " + j.program + " | mivo.xls | 1 | in D:\\WORK");
        EXPECT_EQ(state.Excel_path, j.program);
        EXPECT_EQ(state.Command_line, j.command_line);
    }
}

}  // namespace
}  // namespace mivo

namespace mivo {
namespace {

TEST(launch_sequence, memory_running_out_anywhere_is_reported_as_the_hosts_failure_of_that_stage) {
    for (const failing_call& f : failing_calls) {
        fake_host host = host_with({"x", "C:\\OFFICE", "D:\\WORK"});
        host.run_out_of_memory(f.call, f.nth);
        run_state state;
        EXPECT_EQ(run_launch_sequence(host, state), f.stage) << f.call << " #" << f.nth;
        ASSERT_EQ(host.messages.size(), 1u) << f.call << " #" << f.nth;
        if (f.stage == 2) {
            EXPECT_EQ(host.messages[0].rfind("check 3gyoume", 0), 0u);
        } else {
            EXPECT_EQ(host.messages[0].rfind("8\r\nNot enough memory.\r\n", 0), 0u) << host.messages[0];
        }
    }
}

}  // namespace
}  // namespace mivo
