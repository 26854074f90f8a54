#include <cxxabi.h>
#include <unwind.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

// A failure is thrown by hand (see unwind_failure), which writes into two structures that only
// GCC's C++ runtime defines: the primary exception's header and the thread's exception globals.
// Against another runtime those writes would land in memory of unknown meaning, so such a build
// must stop here.
#if !defined(__GLIBCXX__) || !defined(_GLIBCXX_RELEASE)
#error "raising a failure builds its exception by hand for GCC's C++ runtime (libstdc++) only"
#elif _GLIBCXX_RELEASE < 7
#error "raising a failure needs abi::__cxa_init_primary_exception (libstdc++ of GCC 7 or later)"
#endif
#include <ext/atomicity.h>

#include "base/byte_sink.hpp"
#include "base/sanitizers.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

void destroy_failure(void* object) {
    static_cast<FailureUnwind*>(object)->~FailureUnwind();
}

// The thread's exception globals: the caught-exceptions stack, then the uncaught count. The
// runtime declares them only opaquely, so the count it reports back is the proof that this
// layout is its own.
struct ExceptionGlobals {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

ExceptionGlobals& exception_globals() {
    return *reinterpret_cast<ExceptionGlobals*>(abi::__cxa_get_globals());
}

#if defined(TARNWICK_ADDRESS_SANITIZER)
extern "C" void __asan_handle_no_return();
#endif

}  // namespace

// A throw that hands back the unwinder's result instead of terminating when nothing would
// catch it. A throw expression calls the terminate handler in both cases, whether no frame
// catches the failure or a function that must not unwind stops it; the two end differently
// (the first exits with the failure status, its notice already written; the second aborts with
// a notice of its own), so the failure is thrown by hand and the unwinder's answer tells them
// apart. It does what a throw expression does: a primary exception object with one reference,
// counted as uncaught while it unwinds.
unsigned unwind_failure(FailurePayload payload) {
    void* object = abi::__cxa_allocate_exception(sizeof(FailureUnwind));
    new (object) FailureUnwind{std::move(payload)};
    void* header = abi::__cxa_init_primary_exception(
        object, const_cast<std::type_info*>(&typeid(FailureUnwind)), &destroy_failure);
    // The reference count leads the primary exception's header.
    *static_cast<_Atomic_word*>(header) = 1;
    const int uncaught_before = std::uncaught_exceptions();
    ++exception_globals().uncaught_exceptions;
    if (std::uncaught_exceptions() != uncaught_before + 1) {
        write_stderr(
            "fatal runtime error: unknown layout of the C++ runtime's exception globals, "
            "aborting\n");
        std::abort();
    }
    // The unwinder's header ends right where the thrown object begins.
    static_assert(sizeof(_Unwind_Exception) % alignof(std::max_align_t) == 0);
    auto* unwind_header = static_cast<_Unwind_Exception*>(object) - 1;
#if defined(TARNWICK_ADDRESS_SANITIZER)
    __asan_handle_no_return();
#endif
    const _Unwind_Reason_Code code = _Unwind_RaiseException(unwind_header);
    // Only returns when no handler was found or the search itself failed.
    if (code != _URC_END_OF_STACK) {
        return static_cast<unsigned>(code);
    }
    --exception_globals().uncaught_exceptions;
    _Unwind_DeleteException(unwind_header);
    return 0;
}

// The unwinder's search for a handler (unwind_failure) sees every boundary, and every handler of
// the program's own too: nothing to count.
void enter_failure_boundary() noexcept {}
void leave_failure_boundary() noexcept {}

const std::type_info* current_exception_type() noexcept {
    return abi::__cxa_current_exception_type();
}

// The C++ runtime hands the handler no object for the unwinding that ends a thread, which is
// another runtime's exception: the handler's reference is bound to null, and nothing reads it.
__attribute__((no_sanitize("null"))) void rethrow_if_thread_ends() {
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Anything else is the caller's to handle.
    }
}

}  // namespace tarnwick::runner::platform
