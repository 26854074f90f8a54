#pragma once

#include <span>

#include "base/io_error.hpp"
#include "model/settings.hpp"
#include "runner/check.hpp"
#include "term/output_channel.hpp"

namespace runner {

// Lists the selected checks instead of running them, on standard output through the report
// format of `settings`, and in the log file when one is asked for. Returns the first I/O error.
IoStatus list_checks(const RunSettings& settings, std::span<const CheckDescriptor> checks);

// The same, written to `out`.
IoStatus list_checks_to(OutputChannel& out, const RunSettings& settings,
                        std::span<const CheckDescriptor> checks);

}  // namespace runner
