#pragma once

#include <memory>
#include <string>

#include "host/failure.h"
#include "host/host_services.h"

namespace mivo {

/// The file operations both hosts share: values from the text_file a host's
/// open_text_input gives, failing with the host's own failures.
class reading_host : public host_services {
public:
    std::string read_value(text_file& file) override;
    void skip_value(text_file& file) override;
    void close_file(std::unique_ptr<text_file> file) override { file.reset(); }

protected:
    /// The failure when the file ends before a value.
    virtual Failure end_of_file() = 0;
    /// The failure for a value longer than any path the host can use.
    virtual Failure value_too_long() = 0;
};

}  // namespace mivo
