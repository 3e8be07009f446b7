#include "setup/replace_steps.h"

namespace mivo::setup {

bool transient_error(std::uint32_t error) {
    // ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_UNABLE_TO_REMOVE_REPLACED,
    // and ERROR_ACCESS_DENIED: a rename over a file that a scanner or an
    // editor holds open without delete sharing fails so until it is closed.
    return error == 32 || error == 33 || error == 1175 || error == 5;
}

Replace_outcome replace_keeping_one(Replace_steps& steps, int attempts) {
    Replace_outcome outcome;
    for (int attempt = 0;; ++attempt) {
        outcome.error = steps.replace();
        if (outcome.error == 0) {
            if (steps.exists(place::backup)) steps.remove(place::backup);
            outcome.target = Replace_outcome::left::new_file;
            return outcome;
        }
        if (!transient_error(outcome.error) || attempt + 1 >= attempts || !steps.exists(place::target))
            break;
        steps.wait(attempt);
    }
    if (!steps.exists(place::target)) {
        if (steps.exists(place::backup) && steps.move(place::backup, place::target) == 0) {
            outcome.target = Replace_outcome::left::old_file;
        } else if (steps.exists(place::replacement) &&
                   steps.move(place::replacement, place::target) == 0) {
            outcome.target = Replace_outcome::left::new_file;
            return outcome;
        } else {
            outcome.target = Replace_outcome::left::nothing;
            outcome.replacement_kept = steps.exists(place::replacement);
            return outcome;
        }
    }
    // One copy is in place: the new file beside it is no longer needed. A
    // backup left beside it is kept: it may be the only old copy.
    if (steps.exists(place::replacement)) steps.remove(place::replacement);
    return outcome;
}

}  // namespace mivo::setup
