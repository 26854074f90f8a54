#include "failure/markers.hpp"

// The marker frames must stay real and separate: never inlined into a caller, never merged with
// a look-alike function, and never left through a tail call, which would drop the frame while
// the callee still runs.
#if defined(__clang__)
#define MARKER_FRAME [[gnu::noinline, clang::disable_tail_calls]]
#else
#define MARKER_FRAME [[gnu::noinline, gnu::noipa]]
#endif

namespace tarnwick::runner {

MARKER_FRAME void call_through_begin_marker(const std::function<void()>& fn) {
    fn();
    asm volatile("" ::: "memory");
}

MARKER_FRAME void call_through_begin_marker(void (*fn)(void*), void* context) {
    fn(context);
    asm volatile("" ::: "memory");
}

MARKER_FRAME CheckOutcome call_check_through_begin_marker(CheckBody body) {
    CheckOutcome outcome = body();
    asm volatile("" ::: "memory");
    return outcome;
}

MARKER_FRAME CheckOutcome call_case_through_begin_marker(CaseBody body, std::size_t index) {
    CheckOutcome outcome = body(index);
    asm volatile("" ::: "memory");
    return outcome;
}

MARKER_FRAME void call_through_end_marker(void (*fn)(void*), void* context) {
    fn(context);
    asm volatile("" ::: "memory");
}

}  // namespace tarnwick::runner
