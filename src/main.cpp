// The entry point: one run of the launch sequence on the platform's host.

#include "host/native_host.h"
#include "launcher/launch_sequence.h"

namespace {

int run_once() {
    auto host = mivo::make_native_host();
    mivo::run_state state;
    return mivo::run_launch_sequence(*host, state);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_once(); }
#else
int main() { return run_once(); }
#endif
