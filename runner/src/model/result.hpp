#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_buffer.hpp"
#include "model/timing.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// A selected check's 0-based position in the list selection produced, before any shuffle.
using CheckId = std::uint64_t;

// Summary of a benchmark's samples, in nanoseconds per iteration.
struct BenchSamples {
    double median = 0;
    double deviation = 0;  // maximum - minimum
    std::optional<double> mib_per_second;
};

struct CheckResult {
    enum Kind { Passed, Failed, FailedWithMessage, Ignored, Benchmarked, TimeLimitExceeded };
    Kind kind = Passed;
    std::string message;   // FailedWithMessage only
    BenchSamples samples;  // Benchmarked only
    // Failed by its expectations: the first failed expectation's message, which judged the check
    // whatever failed after it. The report files show it; the terminal formats show the notices.
    std::optional<std::string> failure_message = std::nullopt;
    // Ignored by a skip at run time: the skip's reason, shown where a row's ignore message is.
    std::optional<std::string> skip_reason = std::nullopt;

    static CheckResult passed() { return {Passed, {}, {}}; }
    static CheckResult failed() { return {Failed, {}, {}}; }
    static CheckResult failed_with(std::string m) { return {FailedWithMessage, std::move(m), {}}; }
    static CheckResult ignored() { return {Ignored, {}, {}}; }
    static CheckResult skipped(std::string reason) {
        return {Ignored, {}, {}, std::nullopt, std::move(reason)};
    }
    static CheckResult time_limit_exceeded() { return {TimeLimitExceeded, {}, {}}; }

    // Whether --fail-fast stops at this result.
    bool is_failure() const {
        return kind == Failed || kind == FailedWithMessage || kind == TimeLimitExceeded;
    }
};

// The reason an ignored check shows: a skip's own, or else its row's ignore message. A skip with
// an empty reason shows none.
inline std::optional<std::string_view> ignore_reason(const CheckDescriptor& check,
                                                     const CheckResult& result) {
    if (result.skip_reason) {
        if (result.skip_reason->empty()) {
            return std::nullopt;
        }
        return std::string_view(*result.skip_reason);
    }
    return check.ignore_message;
}

// Where a child process's two streams lie in the output of its check, which holds its standard
// output, then the line that heads its standard error, then that: the reports on standard output
// show the three together, the report files the two streams apart.
struct ChildStreams {
    std::size_t stdout_end = 0;
    std::size_t stderr_begin = 0;

    std::string_view standard_output(std::string_view output) const {
        return output.substr(0, std::min(stdout_end, output.size()));
    }
    std::string_view standard_error(std::string_view output) const {
        return stderr_begin < output.size() ? output.substr(stderr_begin) : std::string_view();
    }
};

// The last failure notice a check's output received, as it was written: from its first line on,
// with its trace or hint and, in process, whatever the check printed after it (a failed
// expectation lets a check go on); from a child process the notice alone, as the child handed it
// over. And the failure's message it carries.
struct FailureNotice {
    std::string text;
    std::string message;
};

// A run of a check that failed and was run again (retries).
struct FailedAttempt {
    CheckResult result;
    std::optional<Duration> exec_time;
    ByteBuffer output;
    std::optional<ChildStreams> child_streams = std::nullopt;  // as in CompletedCheck
    std::optional<FailureNotice> notice = std::nullopt;        // as in CompletedCheck
};

struct CompletedCheck {
    CheckId id = 0;
    CheckDescriptor descriptor;
    CheckResult result;
    std::optional<Duration> exec_time;
    ByteBuffer output;  // captured bytes
    // A check in a child process of its own: where the child's streams lie in `output`.
    std::optional<ChildStreams> child_streams = std::nullopt;
    // The earlier runs that failed, oldest first; empty unless retries are on. Initialised here
    // so that records built field by field may leave it out.
    std::vector<FailedAttempt> failed_attempts = {};
    // The failure notice the check's output received last, when the runner saw it written;
    // absent when none was (capture off, or a reporter of the program's own).
    std::optional<FailureNotice> notice = std::nullopt;

    // Passed, but only after failing: the result stands, and the reports say it is unreliable.
    bool flaky() const { return result.kind == CheckResult::Passed && !failed_attempts.empty(); }
    std::uint64_t attempts() const { return failed_attempts.size() + 1; }
};

// What a run has counted so far: the tallies and the checks behind them, nothing of how the run
// was configured.
struct RunSummary {
    std::uint64_t total_count = 0;
    std::uint64_t passed_count = 0;
    std::uint64_t failed_count = 0;
    std::uint64_t ignored_count = 0;
    std::uint64_t filtered_out_count = 0;
    std::uint64_t measured_count = 0;
    // Passed checks that failed first; each is counted in passed_count too.
    std::uint64_t flaky_count = 0;
    std::optional<Duration> run_duration;
    std::map<std::string, std::pair<double, double>> benchmark_metrics;
    std::vector<std::pair<CheckDescriptor, ByteBuffer>> failed_checks;
    std::vector<std::pair<CheckDescriptor, ByteBuffer>> passed_checks;
    std::vector<std::pair<CheckDescriptor, ByteBuffer>> ignored_checks;
    std::vector<std::pair<CheckDescriptor, ByteBuffer>> overtime_checks;
    // Each flaky check with the output of its first failed run, which says why it failed.
    std::vector<std::pair<CheckDescriptor, ByteBuffer>> flaky_checks;
};

}  // namespace tarnwick::runner
