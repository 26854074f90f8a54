#pragma once

#include <span>

#include "runner/check.hpp"

namespace runner {

// The runner's entry for a static table. Reads the process arguments and environment itself.
// Returns normally when the process should exit with status 0; otherwise ends the process with
// status 101.
void run_check_table(std::span<const CheckDescriptor* const> table);

}  // namespace runner
