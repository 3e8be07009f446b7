#pragma once

#include <optional>
#include <string>

#include "launcher/settings_file.h"

namespace mivo {

/// Everything one run knows. The launch sequence writes it; the failure
/// report reads it.
struct run_state {
    /// Progress marker: unset until the first stage begins, then 1, 2, 3.
    std::optional<int> Stage;
    /// The line break of every message: CR LF.
    std::string Crlf;
    /// The values of "dir_data.txt"; empty until stage 1 has read them.
    mivo::Dir_data Dir_data;
    /// The current directory at the start of stage 2, drive included.
    std::string Saved_dir;
    /// Dir_of_excel_exe followed by "\excel.exe".
    std::string Excel_path;
    /// Excel_path, one space, then the workbook's name.
    std::string Command_line;
};

}  // namespace mivo
