// Raising a failure on the portable platform: a plain throw. Whether anything would catch it is
// known from the count of catching boundaries open on the thread (failure/catch.cpp), since
// standard C++ cannot ask the unwinder before it starts; a throw with none open would end the
// process in std::terminate instead of coming back.

#include <cxxabi.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "failure/unwind.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

// The catching boundaries open on this thread.
constinit thread_local std::size_t t_open_boundaries = 0;

}  // namespace

void enter_failure_boundary() noexcept {
    ++t_open_boundaries;
}

void leave_failure_boundary() noexcept {
    --t_open_boundaries;
}

unsigned unwind_failure(FailurePayload payload) {
    if (t_open_boundaries == 0) {
        return 0;
    }
    throw FailureUnwind{std::move(payload)};
}

// The C++ ABI's own query, which GCC's and LLVM's runtimes both provide.
const std::type_info* current_exception_type() noexcept {
    return abi::__cxa_current_exception_type();
}

// The C++ runtime hands the handler no object for the unwinding that ends a thread, which is
// another runtime's exception: the handler's reference is bound to null, and nothing reads it.
__attribute__((no_sanitize("null"))) void rethrow_if_thread_ends() {
#if defined(__GLIBCXX__)
    // With GCC's runtime, thread cancellation and pthread_exit unwind as this type, which must
    // not be swallowed.
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Anything else is the caller's to handle.
    }
#endif
}

}  // namespace tarnwick::runner::platform
