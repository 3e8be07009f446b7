#pragma once

#include <string>

namespace mivo {

/// What a failed host operation raises: the host's code and its description.
/// It unwinds to the one handler of the launch sequence.
struct Failure {
    int code = 0;
    std::string description;
};

}  // namespace mivo
