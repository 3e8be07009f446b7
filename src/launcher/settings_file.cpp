#include "launcher/settings_file.h"

namespace mivo {

Dir_data read_settings(host_services& host) {
    auto file = host.open_text_input(settings_file_name);
    Dir_data values;
    host.skip_value(*file);
    values.Dir_of_excel_exe = host.read_value(*file);
    values.Dir_of_excel_data = host.read_value(*file);
    host.close_file(std::move(file));
    return values;
}

}  // namespace mivo
