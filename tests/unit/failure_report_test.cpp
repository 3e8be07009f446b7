#include "launcher/failure_report.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace mivo {
namespace {

using testing::fake_host;

// Plain text and numbers only: a static table of std::string members makes
// GCC 12 at -O3 warn of uninitialised strings in its constructor.
struct message_case {
    const char* what;
    int stage;  // 0: no stage begun yet
    const char* exe_dir;
    const char* data_dir;
    int code;
    const char* description;
    const char* message;  // byte for byte; null: no box

    friend void PrintTo(const message_case& c, std::ostream* os) { *os << c.what; }
};

const message_case message_cases[] = {
    {"stage 1", 1, "", "", 2, "The system cannot find the file specified.",
     "2\r\n"
     "The system cannot find the file specified.\r\n"
     "\r\n"
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x80\x80" "dir_data.txt \xE3\x82\x92\r\n"
     "current directoy  \xE3\x81\xAE\xE3\x80\x80" "C:\\CWD"
     "\xE3\x80\x80\xE3\x81\xAB\xE7\xBD\xAE\xE3\x81\x84\xE3\x81\xA6\xE4\xB8\x8B\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82"},
    {"stage 1, negative code", 1, "", "", -7, "",
     "-7\r\n\r\n\r\n"
     "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x80\x80" "dir_data.txt \xE3\x82\x92\r\n"
     "current directoy  \xE3\x81\xAE\xE3\x80\x80" "C:\\CWD"
     "\xE3\x80\x80\xE3\x81\xAB\xE7\xBD\xAE\xE3\x81\x84\xE3\x81\xA6\xE4\xB8\x8B\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82"},
    {"stage 2", 2, "C:\\OFFICE", "Q:\\NOWHERE", 15, "The system cannot find the drive specified.",
     "check 3gyoume Dir_of_excel_data$ = Q:\\NOWHERE"},
    {"stage 2, empty data directory", 2, "C:\\OFFICE", "", 15, "x",
     "check 3gyoume Dir_of_excel_data$ = "},
    {"stage 3", 3, "C:\\OFFICE", "D:\\WORK", 2, "The system cannot find the file specified.",
     "2\r\n"
     "The system cannot find the file specified.\r\n"
     "check excel.exe in C:\\OFFICE\r\n"
     "\r\n"
     "check mivo.xls in CurDir$ C:\\CWD\r\n"
     "\r\n"
     "check Curdir Dir_of_excel_data$ = D:\\WORK"},
    {"stage 3, empty values", 3, "", "", 0, "",
     "0\r\n\r\ncheck excel.exe in \r\n\r\ncheck mivo.xls in CurDir$ C:\\CWD\r\n\r\n"
     "check Curdir Dir_of_excel_data$ = "},
    {"no stage yet", 0, "", "", 1, "x", nullptr},
};

class failure_messages : public ::testing::TestWithParam<message_case> {};

TEST_P(failure_messages, are_the_stage_lines_byte_for_byte) {
    const message_case& c = GetParam();
    fake_host host;
    host.cwd = "C:\\CWD";
    run_state state;
    state.Crlf = "\r\n";
    if (c.stage != 0) state.Stage = c.stage;
    state.Dir_data = {c.exe_dir, c.data_dir};

    report_failure(host, state, Failure{c.code, c.description});

    if (c.message) {
        ASSERT_EQ(host.messages.size(), 1u) << c.what;
        EXPECT_EQ(host.messages[0], c.message) << c.what;
    } else {
        EXPECT_TRUE(host.calls.empty()) << c.what << ": nothing shown, nothing asked";
    }
}

INSTANTIATE_TEST_SUITE_P(table, failure_messages, ::testing::ValuesIn(message_cases));

TEST(failure_report, shows_an_empty_directory_when_the_host_cannot_tell_it) {
    fake_host host;
    host.fail("current_dir");
    run_state state;
    state.Crlf = "\r\n";
    state.Stage = 3;
    state.Dir_data = {"C:\\OFFICE", "D:\\WORK"};
    report_failure(host, state, {2, "gone"});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("check mivo.xls in CurDir$ \r\n"), std::string::npos);
}

}  // namespace
}  // namespace mivo
