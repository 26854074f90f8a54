#pragma once

#include <cstddef>

#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// What a raised failure unwinds with. Deliberately not a std::exception, so that a check's own
// handlers for std::exception do not swallow a failure.
struct FailureUnwind {
    FailurePayload payload;
};

// What a skip unwinds with, out of the check to its worker; the reason is kept with the check.
struct SkipUnwind {};

// Failures the calling thread is handling: 1 while it reports and unwinds its first, 2 if it
// raises another one meanwhile.
std::size_t thread_failure_count();
// Failures being handled in the whole process.
std::size_t process_failure_count();
// Failures raised on threads that nothing of the runner's catches; each ended its own thread.
std::size_t uncaught_thread_failures();
// Expectations that failed outside any check; each makes the runner's entries end with the
// failure status.
std::size_t stray_expectation_failures();
// The calling thread's failure has been caught: it handles none any more.
void failure_caught();

}  // namespace tarnwick::runner
