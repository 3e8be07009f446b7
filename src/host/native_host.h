#pragma once

#include <memory>

#include "host/host_services.h"

namespace mivo {

/// The host of the platform the program is built for: posix_host.cpp or
/// win32_host.cpp, chosen by the build.
std::unique_ptr<host_services> make_native_host();

}  // namespace mivo
