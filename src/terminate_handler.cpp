// The handler std::terminate calls when an exception escapes. Every
// failure of a run is caught and reported, so this is never meant to
// happen; if it does, the program ends at once with a status of its own,
// not abort()'s 3, which is the status of a failed stage 3 on Windows.
//
// That default (GCC's verbose handler) first names the exception's type on
// standard error, and for that links in the runtime's demangler: some 44 KB,
// a good part of the program, for a line that a program without a console
// shows nowhere. Defined here, the runtime's own stays out of a static link.

#include <cstdlib>
#include <exception>

#include "launcher/launch_sequence.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::_Exit(mivo::internal_error_status); }

}  // namespace __gnu_cxx
