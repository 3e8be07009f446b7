#pragma once

// Failures of Windows calls: a system error code and the system's own
// description of it.

#include <string>

#include "host/failure.h"

namespace mivo::win32 {

/// The system's description of `code` (a GetLastError value) in the user's
/// language, on one line. Some name the file concerned as "%1": `file`
/// takes its place. A code the system has no text for is described in the
/// system's own words for that, which carry the code in hexadecimal.
std::string description_of(unsigned long code, const std::wstring& file = {});

/// A Failure with `code` and its description.
Failure failure_of(unsigned long code, const std::wstring& file = {});

/// The Failure of the call that failed last on this thread.
Failure last_failure();

}  // namespace mivo::win32
