#pragma once

// One owner for everything the Windows code opens or is handed to free: a
// kernel handle, a registry key, memory from LocalAlloc, a find handle. It
// frees what it holds however its scope ends. Only the Windows layer
// includes this header (it needs windows.h).

#include <windows.h>

#include <utility>

namespace mivo::win32 {

/// Holds one `Traits::value_type`, freed by `Traits::free` unless empty.
template <typename Traits>
class owned {
public:
    using value_type = typename Traits::value_type;

    owned() = default;
    explicit owned(value_type value) : value_(value) {}
    owned(owned&& other) noexcept : value_(other.release()) {}
    owned& operator=(owned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    ~owned() { reset(); }

    bool valid() const { return Traits::valid(value_); }
    value_type get() const { return value_; }
    /// For a call that hands its result back through a pointer: what is
    /// held is freed first.
    value_type* out() {
        reset();
        return &value_;
    }
    /// Gives up what is held, unfreed.
    value_type release() { return std::exchange(value_, Traits::empty()); }
    /// Holds `value` instead, freeing what was held.
    void reset(value_type value = Traits::empty()) {
        if (valid()) Traits::free(value_);
        value_ = value;
    }

private:
    value_type value_ = Traits::empty();
};

/// A kernel object's handle (a file, a folder, a token, a process): the
/// calls that fail give null or INVALID_HANDLE_VALUE, and neither is closed.
struct kernel_handle_traits {
    using value_type = HANDLE;
    static HANDLE empty() { return nullptr; }
    static bool valid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
    static void free(HANDLE handle) { CloseHandle(handle); }
};

/// An open registry key.
struct key_traits {
    using value_type = HKEY;
    static HKEY empty() { return nullptr; }
    static bool valid(HKEY key) { return key != nullptr; }
    static void free(HKEY key) { RegCloseKey(key); }
};

/// Memory the system allocated for the caller to free with LocalFree
/// (FormatMessageW's text, a security descriptor, a SID's text).
template <typename Pointer>
struct local_memory_traits {
    using value_type = Pointer;
    static Pointer empty() { return nullptr; }
    static bool valid(Pointer memory) { return memory != nullptr; }
    static void free(Pointer memory) { LocalFree(memory); }
};

/// A search of FindFirstFileW, ended by FindClose.
struct find_traits {
    using value_type = HANDLE;
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE find) { return find != INVALID_HANDLE_VALUE; }
    static void free(HANDLE find) { FindClose(find); }
};

using owned_handle = owned<kernel_handle_traits>;
using owned_key = owned<key_traits>;
template <typename Pointer>
using owned_local = owned<local_memory_traits<Pointer>>;
using owned_find = owned<find_traits>;

}  // namespace mivo::win32
