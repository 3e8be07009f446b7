#include "launcher/launch_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_host.h"

namespace mivo {
namespace {

using testing::fake_host;
using calls = std::vector<std::string>;

// A host whose settings file holds `values`, one a line, as Notepad saves
// them.
fake_host host_with(const std::vector<std::string>& values) {
    fake_host host;
    for (const std::string& value : values) host.settings += value + "\r\n";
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
        fake_host host = host_with({"\"ignored, whatever it holds\"", j.exe_dir, "D:\\WORK"});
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

namespace mivo {
namespace {

// The settings file read through the hosts' own reading code: where it
// ends early and where a value is longer than the reader keeps, the host's
// failure for each, in stage 1; a first value of any length is skipped.
TEST(launch_sequence, a_file_that_ends_early_or_holds_a_value_too_long_fails_in_stage_1_with_that_failure) {
    struct file_case {
        const char* what;
        std::string settings;
        int status;
        Failure failure;  // of the stage 1 message; unused on success
    };
    const std::string at_bound(16, 'D');
    const file_case cases[] = {
        {"two lines", "x\r\nC:\\OFFICE\r\n", 1, fake_host::end_of_file_failure()},
        {"nothing", "", 1, fake_host::end_of_file_failure()},
        {"line 3 at the bound", "x\r\nC:\\OFFICE\r\n" + at_bound + "\r\n", 0, {}},
        {"line 3 past the bound", "x\r\nC:\\OFFICE\r\n" + at_bound + "D\r\n", 1,
         fake_host::too_long_failure()},
        {"line 2 past the bound", "x\r\n" + at_bound + "D\r\nD:\\WORK\r\n", 1,
         fake_host::too_long_failure()},
        {"line 1 past the bound", at_bound + at_bound + "\r\nC:\\OFFICE\r\nD:\\WORK\r\n", 0, {}},
    };
    for (const file_case& c : cases) {
        fake_host host;
        host.settings = c.settings;
        host.longest_value = at_bound.size();
        run_state state;
        EXPECT_EQ(run_launch_sequence(host, state), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(host.messages.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(host.messages.size(), 1u) << c.what;
        const std::string head = std::to_string(c.failure.code) + "\r\n" + c.failure.description + "\r\n";
        EXPECT_EQ(host.messages[0].rfind(head, 0), 0u) << c.what << ": " << host.messages[0];
    }
}

// Every way the failure path can end, in each stage: the exit status is
// always the stage that failed, with the box or, where memory ran out even
// for it, without.
TEST(launch_sequence, every_end_of_the_failure_path_exits_with_the_stage_that_failed) {
    struct stage_failure {
        const char* call;
        int nth;
        int stage;
    };
    const stage_failure stages[] = {
        {"open_text_input", 1, 1}, {"change_dir", 1, 2}, {"launch_program", 1, 3}, {"change_dir", 2, 3}};
    struct ending {
        const char* what;
        bool stage_out_of_memory;  // the stage's call runs out of memory, else fails
        const char* also_out_of_memory;  // then this call of the report too
        bool box_asked, box_shown;
    };
    const ending endings[] = {
        {"a failure, its box", false, nullptr, true, true},
        {"a failure, no memory for its box", false, "show_message", true, false},
        {"no memory, its box", true, nullptr, true, true},
        {"no memory, none for its failure", true, "out_of_memory", false, false},
        {"no memory, none for its box", true, "show_message", true, false},
    };
    for (const stage_failure& s : stages) {
        for (const ending& e : endings) {
            fake_host host = host_with({"x", "C:\\OFFICE", "D:\\WORK"});
            if (e.stage_out_of_memory) {
                host.run_out_of_memory(s.call, s.nth);
            } else {
                host.fail(s.call, s.nth);
            }
            if (e.also_out_of_memory) host.run_out_of_memory(e.also_out_of_memory);
            run_state state;
            std::string what = std::string(s.call) + " #" + std::to_string(s.nth) + ": " + e.what;

            EXPECT_EQ(run_launch_sequence(host, state), s.stage) << what;
            EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "show_message"), e.box_asked ? 1 : 0)
                << what;
            EXPECT_EQ(host.messages.size(), e.box_shown ? 1u : 0u) << what;
        }
    }
}

}  // namespace
}  // namespace mivo
