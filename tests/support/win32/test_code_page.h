#pragma once

// The code page 932 the portable decoding tests read with under Windows:
// the system's own (the tests run in a Japanese locale).

#include "win32/text.h"

namespace mivo::testing {
using test_code_page = win32::system_code_page;
}  // namespace mivo::testing
