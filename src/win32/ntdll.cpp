#include "win32/ntdll.h"

namespace mivo::win32 {

const ntdll_calls& ntdll() {
    static const ntdll_calls calls = [] {
        HMODULE module = GetModuleHandleW(L"ntdll.dll");
        ntdll_calls found;
        found.create_file = function_in<ntdll_calls::create_file_t>(module, "NtCreateFile");
        found.set_information_file =
            function_in<ntdll_calls::set_information_file_t>(module, "NtSetInformationFile");
        found.status_to_error = function_in<ntdll_calls::status_to_error_t>(module, "RtlNtStatusToDosError");
        found.are_long_paths_enabled =
            function_in<ntdll_calls::are_long_paths_enabled_t>(module, "RtlAreLongPathsEnabled");
        return found;
    }();
    return calls;
}

}  // namespace mivo::win32
