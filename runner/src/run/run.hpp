#pragma once

#include <functional>
#include <memory>

#include "base/io_error.hpp"
#include "exec/select.hpp"
#include "model/settings.hpp"
#include "report/report_format.hpp"
#include "tarnwick/runner/check.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// Builds the report a run writes through; the run passes the channel it chose and the options
// it worked out.
using ReportFactory = std::function<std::unique_ptr<ReportFormat>(
    OutputChannel& out, const RunSettings& settings, const ReportOptions& options)>;

// The report the settings ask for: line-per-check, terse, JSON or JUnit.
std::unique_ptr<ReportFormat> make_run_report(OutputChannel& out, const RunSettings& settings,
                                              const ReportOptions& options);

// Runs the selected checks and reports them. Returns the success flag of the report's finish,
// or the first I/O error of a report event or a log write (nothing is written after it).
IoResult<bool> perform_run(const RunSettings& settings, CheckTable table,
                           const ReportFactory& make_report = make_run_report);

}  // namespace tarnwick::runner
