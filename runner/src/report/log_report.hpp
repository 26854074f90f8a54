#pragma once

#include <memory>

#include "base/log_file.hpp"
#include "report/report_format.hpp"

namespace tarnwick::runner {

// The log of --logfile as one more listener on the report events: a line per listed check
// ("{kind} {name}") and a line per result ("{result} {name}[ <{time}>]"); the other events write
// nothing. It judges nothing, so its run_finish leaves the run's success to the report.
std::unique_ptr<ReportFormat> make_log_report(LogFile& log);

}  // namespace tarnwick::runner
