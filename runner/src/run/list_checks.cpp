/*
 * Sends the selected checks to a set of reports opened for listing, and runs none of them.
 */
#include "run/list_checks.hpp"

#include "exec/select.hpp"

#include <memory>

#include "report/listing.hpp"
#include "report/report_set.hpp"

namespace tarnwick::runner {

MaybeIoError list_checks_to(OutputChannel& out, const RunSettings& settings, CheckTable table) {
    ReportSet reports;
    // No report files are passed, so only the report on `out` and the log can receive the listing.
    // Returning on error matters, as `events()` needs a successful `open`.
    if (MaybeIoError status = reports.open(
            ReportPurpose::Listing, make_report(out, settings.report_kind, ReportPurpose::Listing),
            settings.log_path)) {
        return status;
    }
    return write_listing(reports.events(), select_checks(settings, table));
}

MaybeIoError list_checks(const RunSettings& settings, CheckTable table) {
    // A listing is never coloured, so the terminal's description is not worth reading.
    const std::unique_ptr<OutputChannel> out = plain_stdout_channel();
    return list_checks_to(*out, settings, table);
}

}  // namespace tarnwick::runner
