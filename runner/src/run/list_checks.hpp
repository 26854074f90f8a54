#pragma once

#include "base/io_error.hpp"
#include "model/check_table.hpp"
#include "model/settings.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// Lists the checks a run with `settings` would select instead of running them, on standard
// output through the report format of `settings`, and in the log file when one is asked for.
// Returns the first I/O error.
[[nodiscard]] MaybeIoError list_checks(const RunSettings& settings, CheckTable table);

// The same, written to `out`.
[[nodiscard]] MaybeIoError list_checks_to(OutputChannel& out, const RunSettings& settings,
                                          CheckTable table);

}  // namespace tarnwick::runner
