#pragma once

#include <string>

#include "host/host_services.h"

namespace mivo {

/// The values of "dir_data.txt", in file order. The first value of the file
/// is read past and not kept: nothing uses it.
struct Dir_data {
    /// The directory that holds "excel.exe", without the final backslash.
    std::string Dir_of_excel_exe;
    /// The directory that holds "mivo.xls", drive letter first.
    std::string Dir_of_excel_data;
};

/// The settings file's fixed, relative name.
inline constexpr const char* settings_file_name = "dir_data.txt";

/// Reads "dir_data.txt" from the current directory and closes it again.
/// Raises the Failure of the host operation that failed.
Dir_data read_settings(host_services& host);

}  // namespace mivo
