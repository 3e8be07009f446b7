// The handler std::terminate calls when an exception escapes. Every
// failure of a run is caught and reported, so this is never meant to
// happen; if it does, the program ends at once, as the runtime's default
// handler ends it.
//
// That default (GCC's verbose handler) first names the exception's type on
// standard error, and for that links in the runtime's demangler: some 44 KB,
// a good part of the program, for a line that a program without a console
// shows nowhere. Defined here, the runtime's own stays out of a static link.

#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
