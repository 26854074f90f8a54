#pragma once

#include <functional>
#include <string_view>

#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// What a raised failure hands to the reporter.
struct FailureInfo {
    FailurePayload payload;
    SourceLocation location;
    // False where unwinding is impossible: inside a function that must not unwind, or during
    // clean-up after another failure. The process aborts after the notice.
    bool unwind_allowed = true;
    // The notice carries neither a trace nor the hint (the failure raised during clean-up).
    bool suppress_trace = false;
};

// Writes the notice of a failure, on the failing thread, before it unwinds.
using FailureReporter = std::function<void(const FailureInfo&)>;

// Replaces the installed reporter. Raises "cannot modify the panic hook from a panicking
// thread" when the calling thread is handling a failure.
void set_failure_reporter(FailureReporter reporter,
                          SourceLocation where = SourceLocation::current());
// Removes the installed reporter, returns it and reinstates the default; refuses like
// set_failure_reporter.
FailureReporter take_failure_reporter(SourceLocation where = SourceLocation::current());

// Calls the installed reporter, holding the reporter lock for reading so that notices on
// several threads proceed together. Only the raising path calls this.
void invoke_installed_reporter(const FailureInfo& info);

// The default reporter: the notice, into the failing thread's capture buffer when it has one,
// otherwise to standard error.
void default_failure_reporter(const FailureInfo& info);

// A notice without trace or hint, written where the default reporter would write it: for a
// check that failed without raising a failure (a returned failure text, a C++ exception), whose
// raise site is unknown and whose stack is gone.
void write_untraced_notice(const SourceLocation& where, std::string_view message);

// The runner's wrapper around the installed failure reporter, in force for a run with capture
// on: a failure that cannot unwind first flushes the failing thread's captured output.
void install_capture_wrapper();
// Takes the wrapper out again, which reinstates the default reporter.
void remove_capture_wrapper();

}  // namespace tarnwick::runner
