// The folders Excel's App Paths default value may name excel.exe's folder by.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/app_paths_value.h"

namespace {

struct app_paths_case {
    const char* value;
    std::vector<std::string> folders;
};

TEST(ProgramFolders, AQuotedPathOrEachPathEndingInExeOrTheValueUpToAnArgument) {
    const std::string office = "C:\\Program Files\\Microsoft Office\\root\\Office16";
    const app_paths_case cases[] = {
        {"\"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE\"", {office}},
        {"\"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE\" /e C:\\y\\z", {office}},
        {" \t\"C:\\Office\\\"", {"C:\\Office"}},
        {"\"\"C:\\x\\EXCEL.EXE", {}},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE /x", {office}},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE\t/x C:\\y", {office}},
        {"  C:\\Program Files\\Microsoft Office\\root\\Office16\\excel.exe\t ", {office}},
        {"C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE", {office}},
        // A folder whose name holds ".exe " is found after the shorter path.
        {"C:\\Tools\\old.exe files\\EXCEL.EXE /x", {"C:\\Tools", "C:\\Tools\\old.exe files"}},
        {"C:\\x\\excel.exex", {"C:\\x"}},
        {"C:\\a.exed\\EXCEL.EXE", {"C:\\a.exed"}},
        {"C:\\a.exe.exe\\EXCEL.EXE", {"C:\\a.exe.exe"}},
        {"C:\\b\\a.exe.exe C:\\z", {"C:\\b"}},
        {"  C:\\My Office\\EXCEL  ", {"C:\\My Office"}},
        {"C:\\Office\\EXCEL /x C:\\y", {"C:\\Office"}},
        {"C:\\Office\\EXCEL /", {"C:\\Office"}},
        {"C:\\EXCEL.EXE", {"C:"}},
        {"\"C:\\x\\EXCEL.EXE", {"C:\\x"}},
        {"\"EXCEL.EXE\" C:\\x\\y", {}},
        {"EXCEL.EXE", {}},
        {"\\EXCEL.EXE", {""}},
        {"\"\"", {}},
        {"\"", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mivo::setup::program_folders(c.value), c.folders) << c.value;
}

}  // namespace
