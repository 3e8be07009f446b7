#pragma once

#include <optional>
#include <string>

#include "host/failure.h"
#include "host/host_services.h"
#include "launcher/run_state.h"

namespace mivo {

/// The message for a failure in the stage that `state` is in, with Crlf
/// line breaks and no final one; nothing while no stage has begun. Asks the
/// host for the current directory where the message shows it.
std::optional<std::string> failure_message(host_services& host, const run_state& state,
                                           const Failure& failure);

/// Shows failure_message in the host's modal box and waits until the user
/// closes it. Shows nothing while no stage has begun.
void report_failure(host_services& host, const run_state& state, const Failure& failure);

}  // namespace mivo
