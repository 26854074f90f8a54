#pragma once

namespace runner {

// The runner's wrapper around the installed failure reporter, in force for a run with capture
// on: a failure that cannot unwind first flushes the failing thread's captured output.
void install_capture_wrapper();
// Takes the wrapper out again, which reinstates the default reporter.
void remove_capture_wrapper();

}  // namespace runner
