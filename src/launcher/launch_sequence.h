#pragma once

#include "host/host_services.h"
#include "launcher/run_state.h"

namespace mivo {

/// The workbook that Excel is started on, relative to the workbook's
/// directory.
inline constexpr const char* workbook_name = "mivo.xls";

/// The program Excel is started as, in the folder line 2 names.
inline constexpr const char* excel_file_name = "excel.exe";

/// Window mode for launch_program: a normal window that takes the focus.
inline constexpr int normal_focused_window = 1;

/// The exit status of a run that ended through a fault of the program's own
/// (an exception that escaped, std::terminate): none of a stage's, so that
/// a batch file never reads it as a stage that failed or as Excel started.
/// 70 is EX_SOFTWARE, "internal software error", of BSD's sysexits.h.
inline constexpr int internal_error_status = 70;

/// The whole run: reads "dir_data.txt", moves to the workbook's directory,
/// starts Excel on the workbook there and moves back. Any Failure ends the
/// run at once and is reported through report_failure; none escapes.
/// Returns the process exit status: 0 after a successful run, otherwise
/// the stage that failed (1 when no stage had begun).
int run_launch_sequence(host_services& host, run_state& state);

}  // namespace mivo
