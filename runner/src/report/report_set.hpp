#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.hpp"
#include "base/log_file.hpp"
#include "model/settings.hpp"
#include "report/report_format.hpp"
#include "report/report_repeater.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// What the reports of one invocation are for: listing the selected checks, or running them.
enum class ReportPurpose { Listing, Run };

// The report on standard output that `kind` asks for. A listing is written plainly, whatever
// `options` say (never coloured, padded or timed), and by the line report where a format has no
// listing form of its own (JUnit).
std::unique_ptr<ReportFormat> make_report(OutputChannel& out, ReportKind kind,
                                          ReportPurpose purpose, const ReportOptions& options = {});

// Every listener of one listing or run behind a single report: the report on standard output,
// the log of --logfile, and a run's report files. A listed check reaches standard output before
// the log; a run's result reaches the log and the files first, since the report on standard
// output takes the captured output last.
class ReportSet {
  public:
    ReportSet() = default;
    ReportSet(const ReportSet&) = delete;
    ReportSet& operator=(const ReportSet&) = delete;

    // Creates the log file when `log_path` names one, before anything is written; its error is
    // the only one, and leaves the set without listeners.
    [[nodiscard]] MaybeIoError open(ReportPurpose purpose, std::unique_ptr<ReportFormat> on_stdout,
                                    const std::optional<std::string>& log_path,
                                    std::vector<std::unique_ptr<ReportFormat>> files = {});

    // The events' single destination; only after `open` succeeded.
    ReportFormat& events() { return *repeater_; }

  private:
    // Declared first so that it outlives the listener that writes to it.
    LogFile log_;
    std::unique_ptr<ReportFormat> log_report_;
    std::unique_ptr<ReportFormat> on_stdout_;
    std::vector<std::unique_ptr<ReportFormat>> files_;
    std::optional<ReportRepeater> repeater_;
};

}  // namespace tarnwick::runner
