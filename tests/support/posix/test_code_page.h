#pragma once

// The code page 932 the portable decoding tests read with, natively: the C
// library's (the Windows build's tests use the system's own).

#include "iconv_cp932.h"

namespace mivo::testing {
using test_code_page = iconv_cp932;
}  // namespace mivo::testing
