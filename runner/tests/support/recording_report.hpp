/*
 * Turns reporting events into lines of text in a Recording that the test owns, so that a test can
 * compare a whole run with a list of strings. The event methods build their line and hand it to
 * record, which appends it or, when the line matches fail_at, returns a broken-pipe error instead.
 * run_finish also stores the summary, but only once its line has been recorded. The Recording is
 * held by reference and must outlive the report.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/report_format.hpp"

namespace test_support {

// What a recording report saw: one line per event, and the summary as run_finish received it.
struct Recording {
    // In call order; an event that failed leaves no line here.
    std::vector<std::string> events;
    // Empty until run_finish succeeds, so a test can tell a run that was cut short from one that
    // finished.
    std::optional<tarnwick::runner::RunSummary> final_summary;
    // An event whose line starts with this text fails with an I/O error instead of recording.
    std::optional<std::string> fail_at;
};

// Only FailedWithMessage carries its message into the line: a message "boom" gives "failed: boom",
// while a plain Failed gives "failed".
inline std::string result_text(const tarnwick::runner::CheckResult& result) {
    switch (result.kind) {
        case tarnwick::runner::CheckResult::Passed:
            return "ok";
        case tarnwick::runner::CheckResult::Failed:
            return "failed";
        case tarnwick::runner::CheckResult::FailedWithMessage:
            return "failed: " + result.message;
        case tarnwick::runner::CheckResult::Ignored:
            return "ignored";
        case tarnwick::runner::CheckResult::Benchmarked:
            return "bench";
        case tarnwick::runner::CheckResult::TimeLimitExceeded:
            return "time limit exceeded";
    }
    // Reached only when kind holds a value that no case names.
    return "?";
}

// A report format that writes nothing and appends each event to a list as one line, so that
// tests can assert the order of events without parsing output.
class RecordingReport final : public tarnwick::runner::ReportFormat {
  public:
    explicit RecordingReport(Recording& into) : rec_(into) {}

    tarnwick::runner::MaybeIoError listing_start() override { return record("listing_start"); }
    tarnwick::runner::MaybeIoError check_listed(const tarnwick::runner::CheckDescriptor& check,
                                                std::string_view kind_word) override {
        return record("check_listed " + std::string(check.name) + " " + std::string(kind_word));
    }
    tarnwick::runner::MaybeIoError listing_finish(
        const tarnwick::runner::ListingCounts& counts) override {
        return record("listing_finish " + std::to_string(counts.listed_checks) + " " +
                      std::to_string(counts.listed_benchmarks) + " " +
                      std::to_string(counts.listed_ignored));
    }
    tarnwick::runner::MaybeIoError run_start(std::uint64_t check_count,
                                             std::optional<std::uint64_t> seed) override {
        // With 3 checks and seed 42 the line is "run_start 3 seed 42"; without a seed it ends
        // after the count.
        return record("run_start " + std::to_string(check_count) +
                      (seed ? " seed " + std::to_string(*seed) : ""));
    }
    tarnwick::runner::MaybeIoError check_start(
        const tarnwick::runner::CheckDescriptor& check) override {
        return record("check_start " + std::string(check.name));
    }
    tarnwick::runner::MaybeIoError check_slow(
        const tarnwick::runner::CheckDescriptor& check) override {
        return record("check_slow " + std::string(check.name));
    }
    // The counts in brackets are the summary as the event received it: before this result.
    tarnwick::runner::MaybeIoError check_result(
        const tarnwick::runner::CompletedCheck& done,
        const tarnwick::runner::RunSummary& summary) override {
        std::string line =
            "check_result " + std::string(done.descriptor.name) + " " + result_text(done.result);
        line += " [" + std::to_string(summary.passed_count) + "/" +
                std::to_string(summary.failed_count) + "/" + std::to_string(summary.ignored_count) +
                "]";
        // Only the presence of a time is recorded, since its value would differ from run to run.
        if (done.exec_time) {
            line += " timed";
        }
        // The captured output goes in as it is, so this one entry may contain line breaks.
        if (!done.output.empty()) {
            line += " output ";
            line += done.output.view();
        }
        return record(line);
    }
    tarnwick::runner::IoResult<bool> run_finish(
        const tarnwick::runner::RunSummary& summary) override {
        if (auto error = record("run_finish " + std::to_string(summary.total_count) + ": " +
                                std::to_string(summary.passed_count) + " passed, " +
                                std::to_string(summary.failed_count) + " failed, " +
                                std::to_string(summary.ignored_count) + " ignored, " +
                                std::to_string(summary.filtered_out_count) + " filtered out")) {
            return *error;
        }
        // Not reached when record failed, which keeps final_summary empty for a failed finish.
        rec_.final_summary = summary;
        // Ignored and filtered-out checks do not make the run a failure.
        return summary.failed_count == 0;
    }

  private:
    tarnwick::runner::MaybeIoError record(std::string line) {
        // The match is by prefix: "check_start a" also stops "check_start ab", and "check_" stops
        // listed, started, slow and finished checks alike. fail_at is not cleared, so later
        // matching events fail too.
        if (rec_.fail_at && line.starts_with(*rec_.fail_at)) {
            return tarnwick::runner::IoError::from_kind(tarnwick::runner::IoErrorKind::BrokenPipe);
        }
        rec_.events.push_back(std::move(line));
        return std::nullopt;
    }

    Recording& rec_;
};

}  // namespace test_support
