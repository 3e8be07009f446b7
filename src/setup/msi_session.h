#pragma once

// The running install as the custom actions see it: its properties, its
// log, and the errors it shows. Text is UTF-8.

#include <windows.h>
#include <msi.h>

#include <string>

namespace mivo::setup {

/// A property's value; empty when it is not set.
std::string property(MSIHANDLE install, const wchar_t* name);

/// Sets a property (for a deferred action: its CustomActionData).
void set_property(MSIHANDLE install, const wchar_t* name, const std::string& value);

/// A line in the install's log.
void log_line(MSIHANDLE install, const std::string& text);

/// An error: a message box in an interactive install, a line in the log in
/// a silent one. The text goes into field 1 of a "[1]" record, its brackets
/// and braces escaped, so a path is shown as it is.
void report_error(MSIHANDLE install, const std::string& text);

}  // namespace mivo::setup
