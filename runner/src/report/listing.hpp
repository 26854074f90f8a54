#pragma once

#include <span>

#include "base/io_error.hpp"
#include "model/check_table.hpp"
#include "report/report_format.hpp"

namespace tarnwick::runner {

// Lists `checks` in the order given, each as a test or a benchmark, then their counts. Returns
// the first I/O error, after which nothing more is written.
[[nodiscard]] MaybeIoError write_listing(ReportFormat& report,
                                         std::span<const SelectedCheck> checks);

}  // namespace tarnwick::runner
