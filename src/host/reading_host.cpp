#include "host/reading_host.h"

namespace mivo {

std::string reading_host::read_value(text_file& file) {
    auto value = file.next_value();
    if (!value) throw file.too_long() ? value_too_long() : end_of_file();
    return std::move(*value);
}

void reading_host::skip_value(text_file& file) {
    if (!file.skip_value()) throw end_of_file();
}

}  // namespace mivo
