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
    std::vector<std::string> events;
    std::optional<runner::RunSummary> final_summary;
    // An event whose line starts with this text fails with an I/O error instead of recording.
    std::optional<std::string> fail_at;
};

inline std::string result_text(const runner::CheckResult& result) {
    switch (result.kind) {
        case runner::CheckResult::Passed:
            return "ok";
        case runner::CheckResult::Failed:
            return "failed";
        case runner::CheckResult::FailedWithMessage:
            return "failed: " + result.message;
        case runner::CheckResult::Ignored:
            return "ignored";
        case runner::CheckResult::Benchmarked:
            return "bench";
        case runner::CheckResult::TimeLimitExceeded:
            return "time limit exceeded";
    }
    return "?";
}

// A report format that writes nothing and appends each event to a list as one line, so that
// tests can assert the order of events without parsing output.
class RecordingReport final : public runner::ReportFormat {
  public:
    explicit RecordingReport(Recording& into) : rec_(into) {}

    runner::IoStatus listing_start() override { return record("listing_start"); }
    runner::IoStatus check_listed(const runner::CheckDescriptor& check,
                                  std::string_view kind_word) override {
        return record("check_listed " + std::string(check.name) + " " + std::string(kind_word));
    }
    runner::IoStatus listing_finish(const runner::ListingCounts& counts) override {
        return record("listing_finish " + std::to_string(counts.listed_checks) + " " +
                      std::to_string(counts.listed_benchmarks) + " " +
                      std::to_string(counts.listed_ignored));
    }
    runner::IoStatus run_start(std::uint64_t check_count,
                               std::optional<std::uint64_t> seed) override {
        return record("run_start " + std::to_string(check_count) +
                      (seed ? " seed " + std::to_string(*seed) : ""));
    }
    runner::IoStatus check_start(const runner::CheckDescriptor& check) override {
        return record("check_start " + std::string(check.name));
    }
    runner::IoStatus check_slow(const runner::CheckDescriptor& check) override {
        return record("check_slow " + std::string(check.name));
    }
    // The counts in brackets are the summary as the event received it: before this result.
    runner::IoStatus check_result(const runner::CompletedCheck& done,
                                  const runner::RunSummary& summary) override {
        std::string line =
            "check_result " + std::string(done.descriptor.name) + " " + result_text(done.result);
        line += " [" + std::to_string(summary.passed_count) + "/" +
                std::to_string(summary.failed_count) + "/" + std::to_string(summary.ignored_count) +
                "]";
        if (done.exec_time) {
            line += " timed";
        }
        if (!done.output.empty()) {
            line += " output ";
            line += done.output.view();
        }
        return record(line);
    }
    runner::IoResult<bool> run_finish(const runner::RunSummary& summary) override {
        if (auto error = record("run_finish " + std::to_string(summary.total_count) + ": " +
                                std::to_string(summary.passed_count) + " passed, " +
                                std::to_string(summary.failed_count) + " failed, " +
                                std::to_string(summary.ignored_count) + " ignored, " +
                                std::to_string(summary.filtered_out_count) + " filtered out")) {
            return *error;
        }
        rec_.final_summary = summary;
        return summary.failed_count == 0;
    }

  private:
    runner::IoStatus record(std::string line) {
        if (rec_.fail_at && line.starts_with(*rec_.fail_at)) {
            return runner::IoError::from_kind(runner::IoErrorKind::BrokenPipe);
        }
        rec_.events.push_back(std::move(line));
        return std::nullopt;
    }

    Recording& rec_;
};

}  // namespace test_support
