// GoogleTest's own customisation point, found before its empty default.
//
// MinGW-w64's GCC in the win32 thread flavour (the one the Windows program
// is built with: it needs no posix threads runtime) has no std::mutex or
// std::condition_variable, on which GoogleTest builds its Notification.
// Here it is a Win32 event instead; GoogleTest's other locks are Win32
// ones already. Nothing in the tests starts a thread.
#ifndef MIVO_TESTS_GTEST_CUSTOM_PORT_H_
#define MIVO_TESTS_GTEST_CUSTOM_PORT_H_

#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing
#endif

#endif  // MIVO_TESTS_GTEST_CUSTOM_PORT_H_
