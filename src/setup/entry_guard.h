#pragma once

// What a custom action's entry point returns to the installer, whatever
// its work throws: nothing may leave the DLL (an exception past its entry
// point ends msiexec through std::terminate). A Failure is reported with
// its text, an exception of any other kind with what is known of it; the
// install then fails, or, when the administrator cancelled it from the
// progress dialog, ends as cancelled and rolls back.

#include <exception>
#include <new>
#include <string>

#include "host/failure.h"

namespace mivo::setup {

/// ERROR_INSTALL_USEREXIT: what a Failure of a cancelled install carries,
/// and what its entry point returns.
inline constexpr int install_cancelled = 1602;

/// Runs `work`; gives 0 when it ends, else `failed` after `report(text)`
/// (which must not throw), or install_cancelled for a cancel.
template <typename Work, typename Report>
unsigned guarded(unsigned failed, Work&& work, Report&& report) noexcept {
    std::string text;
    try {
        try {
            work();
            return 0;
        } catch (const Failure& failure) {
            if (failure.code == install_cancelled) return install_cancelled;
            text = failure.description;
        } catch (const std::bad_alloc&) {
            text = "メモリーが足りません。ほかのプログラムを閉じてから、もう一度実行してください。";
        } catch (const std::exception& error) {
            text = std::string("予期しないエラーです（") + error.what() + "）。";
        } catch (...) {
            text = "予期しないエラーです。";
        }
    } catch (...) {
        // No room even for the text.
    }
    report(text);
    return failed;
}

}  // namespace mivo::setup
