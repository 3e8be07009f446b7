#include "setup/rename_retry.h"

#include "setup/windows_error.h"

namespace mivo::setup {

bool passes_soon(std::uint32_t error) {
    return error == windows_error::access_denied || error == windows_error::sharing_violation ||
           error == windows_error::lock_violation;
}

std::uint32_t rename_retried(const std::function<std::uint32_t()>& rename,
                             const std::function<bool()>& old_file_there,
                             const std::function<void(int)>& wait, int attempts) {
    for (int attempt = 0;; ++attempt) {
        std::uint32_t error = rename();
        // Success (0) ends the tries as an error that lasts does.
        if (!passes_soon(error) || attempt + 1 >= attempts || !old_file_there()) return error;
        wait(attempt);
    }
}

}  // namespace mivo::setup
