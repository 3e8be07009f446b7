#include "launcher/launch_sequence.h"

#include <new>

#include "launcher/failure_report.h"

namespace mivo {
namespace {

// Reports `failure` and gives the exit status of the stage it ended. With
// memory gone even for the message, the run ends without one.
int report(host_services& host, const run_state& state, const Failure& failure) {
    try {
        report_failure(host, state, failure);
    } catch (const std::bad_alloc&) {
    }
    return state.Stage.value_or(1);
}

}  // namespace

int run_launch_sequence(host_services& host, run_state& state) {
    try {
        state.Crlf = "\r\n";

        state.Stage = 1;
        state.Dir_data = read_settings(host);

        state.Stage = 2;
        state.Saved_dir = host.current_dir();
        // The directory change keeps the drive, so the drive goes first.
        host.change_drive(state.Dir_data.Dir_of_excel_data);
        host.change_dir(state.Dir_data.Dir_of_excel_data);

        state.Stage = 3;
        state.Excel_path = state.Dir_data.Dir_of_excel_exe + "\\" + excel_file_name;
        state.Command_line = state.Excel_path + " " + workbook_name;
        // The host gets the program and its argument apart, so a path with
        // blanks can never be cut into another program's name.
        host.launch_program(state.Excel_path, workbook_name, normal_focused_window);
        host.change_drive(state.Saved_dir);
        host.change_dir(state.Saved_dir);
        return 0;
    } catch (const Failure& failure) {
        return report(host, state, failure);
    } catch (const std::bad_alloc&) {
        // Memory that ran out anywhere is a failure of the stage like any
        // other, with the host's code and text for it.
        Failure failure;
        try {
            failure = host.out_of_memory();
        } catch (const std::bad_alloc&) {
            return state.Stage.value_or(1);
        }
        return report(host, state, failure);
    }
}

}  // namespace mivo
