#pragma once

// The calls of ntdll the Windows code needs, found at run time: MinGW's
// import library and Wine's differ in what they export, and older Windows
// lack some. Only the Windows layer includes this header.

#include <windows.h>
#include <winternl.h>

namespace mivo::win32 {

/// ntdll's calls; each is null where this system's ntdll lacks it.
struct ntdll_calls {
    using create_file_t = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                           PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using set_information_file_t = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                    FILE_INFORMATION_CLASS);
    using status_to_error_t = ULONG(NTAPI*)(NTSTATUS);
    using are_long_paths_enabled_t = BOOLEAN(NTAPI*)();

    create_file_t create_file = nullptr;                       // NtCreateFile
    set_information_file_t set_information_file = nullptr;     // NtSetInformationFile
    status_to_error_t status_to_error = nullptr;               // RtlNtStatusToDosError
    are_long_paths_enabled_t are_long_paths_enabled = nullptr;  // RtlAreLongPathsEnabled (Windows 10 1607)
};

/// The calls, looked up once; ntdll is in every process.
const ntdll_calls& ntdll();

/// The address of `name` in `module` as a function pointer of type `F`;
/// null when it is not there.
template <typename F>
F function_in(HMODULE module, const char* name) {
    // Through a function type without parameters, which GCC accepts from
    // FARPROC without a warning.
    return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace mivo::win32
