# Cross-build for 64-bit Windows with Debian's MinGW-w64, running the built
# programs under Wine. The win32 threads flavour of the compilers: nothing
# here starts a thread, and the posix flavour would link a threads runtime
# (winpthreads, about 25 KB) into every program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
# CMake keeps the compilers it found when a build directory was made, so
# CMakeLists.txt checks that they are still these.
set(MIVO_TOOLCHAIN_CXX_COMPILER ${CMAKE_CXX_COMPILER})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run-in-wine)
