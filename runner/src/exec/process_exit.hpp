#pragma once

namespace tarnwick::runner {

// A check that calls exit() would end the whole run with the check's own status, 0 included,
// and lose the report. The platform puts the program's calls of exit() to check_exit_call; once
// the run has started its checks, a call from a thread that works for a check does not end the
// process:
// - before the check's result has gone to the run, the check fails with a message naming the
//   status, and the run goes on to its complete report and its failing status;
// - a check already abandoned by the run stops where it stands;
// - after the check's result, a notice naming the check goes to standard error, and the run
//   goes on to its complete report but fails;
// - a check running on the main thread cannot hand the run back: the notice, and the process
//   ends at once with the failing status.
// The thread that called exit() never comes back. Calls from threads that work for no check,
// the main thread's own after the run among them, end the process as always.
void guard_exit_during_run();

// Whether a check called exit() after its result had gone to the run.
bool check_exited_after_its_result();

// What the platform asks of a call of exit(status) once the exit is guarded: never comes back
// from a thread that works for a check whose results count; returns for any other, whose call
// ends the process as always.
void check_exit_call(int status);

}  // namespace tarnwick::runner
