#pragma once

#include <span>

#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// The runner's entry for a static table. Reads the process arguments and environment itself.
// Returns normally when the process should exit with status 0; otherwise ends the process with
// status 101.
// Two checks with the same name stop the process with status 101 before anything runs.
void run_check_table(std::span<const CheckDescriptor* const> table);

// The runner's entry for the checks declared with TARNWICK_CHECK: runs them as run_check_table runs
// a table, in ascending byte order of their names. `tarnwick::runner_main` provides a `main`
// that calls it.
void run_registered_checks();

// The entries for a program with a main of its own, which goes on after the run: they run the
// checks declared with TARNWICK_CHECK (or `table`) as the entries above do, with the arguments
// main received, and return the exit status instead of ending the process: 0 when every
// selected check passed (or after --help and --list), 101 otherwise, including for a rejected
// command line, two checks with the same name, and a malformed variable the runner reads.
// On return, standard output leads where it led before and everything written is flushed; see
// docs/adopters-guide.md for what stays in place. `argv[0]` is the program's path as main
// received it.
//
//   int main(int argc, char* argv[]) {
//       const int status = tarnwick::runner::run_checks_and_return(argc, argv);
//       std::printf("checks done: %d\n", status);
//       return status;
//   }
[[nodiscard]] int run_checks_and_return(int argc, const char* const argv[]);
[[nodiscard]] int run_checks_and_return(std::span<const CheckDescriptor* const> table, int argc,
                                        const char* const argv[]);

}  // namespace tarnwick::runner
