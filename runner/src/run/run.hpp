#pragma once

#include <functional>
#include <memory>

#include "base/io_error.hpp"
#include "model/check_table.hpp"
#include "model/settings.hpp"
#include "report/report_format.hpp"
#include "tarnwick/runner/check.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// Builds the report a run writes through on standard output in place of the one the settings
// ask for; the run passes the channel it chose and the options it worked out.
using ReportFactory = std::function<std::unique_ptr<ReportFormat>(
    OutputChannel& out, const RunSettings& settings, const ReportOptions& options)>;

// Runs the selected checks and reports them, on standard output through the report the settings
// ask for, or the one `report_stand_in` builds. Returns the success flag of the report's finish,
// or the first I/O error of a report event or a log write (nothing is written after it).
[[nodiscard]] IoResult<bool> perform_run(const RunSettings& settings, CheckTable table,
                                         const ReportFactory& report_stand_in = {});

}  // namespace tarnwick::runner
