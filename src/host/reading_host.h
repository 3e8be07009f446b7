#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/failure.h"
#include "host/host_services.h"

namespace mivo {

/// An open settings file whose values a reader gives, as both hosts open it.
class value_file : public text_file {
public:
    /// The next value, or nothing at the end of the file or at a value too
    /// long to keep (too_long() tells which).
    virtual std::optional<std::string> next_value() = 0;

    /// Reads past the next value; false when the file ends before one.
    virtual bool skip_value() = 0;

    /// Whether reading stopped at a value too long to keep.
    virtual bool too_long() const = 0;
};

/// The file operations both hosts share: values from the value_file a host's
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
