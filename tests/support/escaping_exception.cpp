// Lets an exception escape main, as a fault of the program's own would, so
// that a test reads the status the program's terminate handler ends with.

#include <stdexcept>

int main() { throw std::runtime_error("escaped"); }
