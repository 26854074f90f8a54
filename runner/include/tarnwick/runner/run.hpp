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

}  // namespace tarnwick::runner
