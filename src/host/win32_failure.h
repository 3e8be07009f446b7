#pragma once

// Failures of the Windows host: a system error code and its description.

#include <windows.h>

#include <string>

#include "host/failure.h"

namespace mivo::win32 {

/// The system's description of `code` in the user's language, on one line.
/// Some name the file concerned as "%1": `file` takes its place. A code the
/// system has no text for is described in the system's own words for that,
/// which carry the code in hexadecimal.
std::string description_of(DWORD code, const std::wstring& file = {});

/// A Failure with `code` and its description.
Failure failure_of(DWORD code, const std::wstring& file = {});

}  // namespace mivo::win32
