#pragma once

// A settings file for tests, served in blocks of the sizes a test chooses,
// as a disk or a pipe might split it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "settings_text/value_reader.h"

namespace mivo::testing {

/// `bytes` served in blocks whose sizes follow `plan` in turn; an empty
/// plan serves as much as each read asks.
class split_source final : public byte_source {
public:
    explicit split_source(std::string bytes, std::vector<std::size_t> plan = {})
        : bytes_(std::move(bytes)), plan_(std::move(plan)) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, bytes_.size() - pos_);
        if (!plan_.empty()) n = std::min(n, plan_[next_++ % plan_.size()]);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    /// How many bytes have been served.
    std::size_t bytes_read() const { return pos_; }

private:
    std::string bytes_;
    std::vector<std::size_t> plan_;
    std::size_t next_ = 0;
    std::size_t pos_ = 0;
};

}  // namespace mivo::testing
