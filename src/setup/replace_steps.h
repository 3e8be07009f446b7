#pragma once

// Putting a new file in the place of an old one without ever losing both:
// the order of steps and what to do when one fails, apart from the system
// calls (the installer renames by handle, over the old file or into an
// empty place, and deletes by handle), so every failure can be played
// through on any host.

#include <cstdint>

namespace mivo::setup {

/// The three names a replacement deals with.
enum class place {
    target,       // the file being replaced
    replacement,  // the new file, beside it
    backup,       // where the old file goes during the replacement
};

/// The file operations a replacement uses; errors are Windows error codes,
/// 0 for success.
class Replace_steps {
public:
    virtual ~Replace_steps() = default;
    /// The replacement over the target, the old file kept as the backup.
    virtual std::uint32_t replace() = 0;
    virtual bool exists(place which) = 0;
    /// Renames `from` to `to`, which must not exist.
    virtual std::uint32_t move(place from, place to) = 0;
    virtual void remove(place which) = 0;
    /// Waits before attempt `attempt` + 1 of a transient failure.
    virtual void wait(int attempt) = 0;
};

/// How it ended.
struct Replace_outcome {
    std::uint32_t error = 0;  // 0: the new file is in place
    // On failure, what the target holds afterwards.
    enum class left { old_file, new_file, nothing } target = left::old_file;
    bool replacement_kept = false;  // the new file is left under its own name
};

/// Sharing and lock violations and a denied rename, which an editor or a
/// virus scanner holding the file causes for a moment.
bool transient_error(std::uint32_t error);

/// Replaces the target, retrying a transient failure up to `attempts` times.
/// When the replacement fails with the old file gone from its place, the
/// old file is moved back from the backup, or else the new one is moved
/// into place; a file is deleted only while another copy is in place.
Replace_outcome replace_keeping_one(Replace_steps& steps, int attempts = 5);

}  // namespace mivo::setup
