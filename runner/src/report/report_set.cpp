/*
 * Chooses the report for standard output and joins it with the log and file reports behind one
 * repeater. `open` takes ownership of the reports first and then gives the repeater plain pointers
 * to them, in an order that depends on the purpose.
 */
#include "report/report_set.hpp"

#include <utility>

#include "report/log_report.hpp"

namespace tarnwick::runner {

std::unique_ptr<ReportFormat> make_report(OutputChannel& out, ReportKind kind,
                                          ReportPurpose purpose, const ReportOptions& options) {
    // Static, so the reference passed on for a listing stays valid after this call.
    static const ReportOptions plain{};
    const bool listing = purpose == ReportPurpose::Listing;
    const ReportOptions& chosen = listing ? plain : options;
    switch (kind) {
        case ReportKind::Pretty:
            break;
        case ReportKind::Terse:
            return make_terse_report(out, chosen);
        case ReportKind::Json:
            return make_json_report(out, chosen);
        case ReportKind::Junit:
            if (!listing) {
                return make_junit_report(out, chosen);
            }
            break;
    }
    return make_pretty_report(out, chosen);
}

MaybeIoError ReportSet::open(ReportPurpose purpose, std::unique_ptr<ReportFormat> on_stdout,
                             const std::optional<std::string>& log_path,
                             std::vector<std::unique_ptr<ReportFormat>> files) {
    if (log_path) {
        // Tried before any member is filled: on failure `repeater_` stays empty, and `events()`
        // must not be called.
        if (MaybeIoError status = log_.create(*log_path)) {
            return status;
        }
        log_report_ = make_log_report(log_);
    }
    on_stdout_ = std::move(on_stdout);
    files_ = std::move(files);
    std::vector<ReportFormat*> listeners;
    if (purpose == ReportPurpose::Listing) {
        listeners.push_back(on_stdout_.get());
    }
    if (log_report_) {
        listeners.push_back(log_report_.get());
    }
    for (const std::unique_ptr<ReportFormat>& file : files_) {
        listeners.push_back(file.get());
    }
    // The repeater lets only its last listener take a result's output, so for a run this one has
    // to be added after all the others.
    if (purpose == ReportPurpose::Run) {
        listeners.push_back(on_stdout_.get());
    }
    repeater_.emplace(std::move(listeners));
    return std::nullopt;
}

}  // namespace tarnwick::runner
