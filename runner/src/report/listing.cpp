#include "report/listing.hpp"

#include <cerrno>
#include <memory>
#include <string>

#include "base/log_file.hpp"
#include "exec/select.hpp"
#include "report/log_report.hpp"
#include "report/report_format.hpp"
#include "report/report_repeater.hpp"

namespace tarnwick::runner {

namespace {

std::unique_ptr<ReportFormat> listing_format(OutputChannel& out, ReportKind kind) {
    // A listing is never coloured, padded or timed; JUnit has no listing form of its own.
    const ReportOptions plain{};
    switch (kind) {
        case ReportKind::Terse:
            return make_terse_report(out, plain);
        case ReportKind::Json:
            return make_json_report(out, plain);
        case ReportKind::Pretty:
        case ReportKind::Junit:
            break;
    }
    return make_pretty_report(out, plain);
}

}  // namespace

IoStatus list_checks_to(OutputChannel& out, const RunSettings& settings, CheckTable table) {
    const std::unique_ptr<ReportFormat> report = listing_format(out, settings.report_kind);
    LogFile log;
    std::unique_ptr<ReportFormat> log_report;
    if (settings.log_path) {
        if (auto err = log.create(*settings.log_path)) {
            return err;
        }
        log_report = make_log_report(log);
    }
    // Each check reaches standard output before the log.
    ReportRepeater format(log_report ? std::vector<ReportFormat*>{report.get(), log_report.get()}
                                     : std::vector<ReportFormat*>{report.get()});
    if (auto err = format.listing_start()) {
        return err;
    }
    ListingCounts counts;
    for (const SelectedCheck& selected : select_checks(settings, table)) {
        const CheckDescriptor& check = selected.descriptor;
        const std::string_view kind_word = check.is_benchmark() ? "benchmark" : "test";
        if (check.is_benchmark()) {
            ++counts.listed_benchmarks;
        } else {
            ++counts.listed_checks;
        }
        if (check.ignore) {
            ++counts.listed_ignored;
        }
        if (auto err = format.check_listed(check, kind_word)) {
            return err;
        }
    }
    return format.listing_finish(counts);
}

IoStatus list_checks(const RunSettings& settings, CheckTable table) {
    // A listing is never coloured, so the terminal's description is not worth reading.
    const std::unique_ptr<OutputChannel> out = plain_stdout_channel();
    return list_checks_to(*out, settings, table);
}

}  // namespace tarnwick::runner
