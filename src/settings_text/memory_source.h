#pragma once

// A settings file already in memory, as a reader's source.

#include <cstddef>
#include <string_view>

#include "settings_text/value_reader.h"

namespace mivo {

/// Serves `bytes` (which must outlive it) as much as each read asks.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes) : bytes_(bytes) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t count = bytes_.copy(buffer, size, at_);
        at_ += count;
        return count;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace mivo
