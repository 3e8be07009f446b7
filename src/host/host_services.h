#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/failure.h"

namespace mivo {

/// A file opened by host_services::open_text_input: its values, as the
/// host that opened it reads them. Destroying it releases the file.
class text_file {
public:
    virtual ~text_file() = default;

    /// The next value, or nothing at the end of the file or at a value too
    /// long to keep (too_long() tells which).
    virtual std::optional<std::string> next_value() = 0;

    /// Reads past the next value; false when the file ends before one.
    virtual bool skip_value() = 0;

    /// Whether reading stopped at a value too long to keep.
    virtual bool too_long() const = 0;
};

/// The operating-system operations the launcher uses. Text is UTF-8; each
/// host converts at its own boundary. Every operation either succeeds or
/// raises a Failure with the host's code and description.
class host_services {
public:
    virtual ~host_services() = default;

    /// The current directory of the current drive, drive included.
    virtual std::string current_dir() = 0;

    /// Makes the drive named by the head of `path` the current drive.
    virtual void change_drive(const std::string& path) = 0;

    /// Makes `path` the current directory. Call change_drive first: a host
    /// need not switch drives here, though the Windows one does when `path`
    /// names one.
    virtual void change_dir(const std::string& path) = 0;

    /// Opens a text file for sequential reading; a relative name is
    /// resolved against the current directory.
    virtual std::unique_ptr<text_file> open_text_input(const std::string& name) = 0;

    /// The next free-format value; fails when the file ends before one.
    virtual std::string read_value(text_file& file) = 0;

    /// Reads past the next value without keeping it; fails like read_value.
    virtual void skip_value(text_file& file) = 0;

    /// Releases the file.
    virtual void close_file(std::unique_ptr<text_file> file) = 0;

    /// Starts exactly the program file `program` with the one argument
    /// `argument`, in the current directory, without waiting for it.
    /// `window_mode` 1 asks for a normal window that takes the focus.
    /// Returns the host's task identifier.
    virtual long launch_program(const std::string& program, const std::string& argument,
                                int window_mode) = 0;

    /// Shows `text` (CR LF line breaks) in a modal box with an OK button and
    /// returns when the user closes it. Never fails.
    virtual void show_message(const std::string& text) = 0;

    /// The host's failure for memory that ran out (the code and its text),
    /// for the launcher to report like any other.
    virtual Failure out_of_memory() = 0;
};

}  // namespace mivo
