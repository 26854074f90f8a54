/*
 * Prints a run or a listing as text, one line per check, with results sections and a summary at
 * the end of a run. A check's line is made of a name part, a result word, an optional time and a
 * line break; plain and colored carry each piece to the channel or, while pending_ is set, into
 * one string. With a single worker, check_start must come before check_result, since it alone
 * writes the name. A failed write ends the step in hand and its error goes back to the caller.
 */
#include <string>

#include "report/check_line.hpp"
#include "report/report_format.hpp"
#include "report/results_section.hpp"

namespace tarnwick::runner {

namespace {

// The line-per-check report. In a single-worker run the name part goes out before the check
// starts, so a hanging check is the one named on the last line; with several workers each line
// is written whole when its result arrives.
class PrettyReport final : public ReportFormat {
  public:
    PrettyReport(OutputChannel& out, const ReportOptions& options) : out_(out), options_(options) {}

    [[nodiscard]] MaybeIoError listing_start() override { return std::nullopt; }

    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor& check,
                                            std::string_view kind_word) override {
        std::string line(check.name);
        line += ": ";
        line += kind_word;
        line += '\n';
        return plain(line);
    }

    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts& counts) override {
        // The blank line parts the checks from the totals, so an empty listing prints just "0
        // tests, 0 benchmarks".
        if (counts.listed_checks + counts.listed_benchmarks > 0) {
            if (MaybeIoError status = plain("\n")) {
                return status;
            }
        }
        return plain(counted(counts.listed_checks, "test") + ", " +
                     counted(counts.listed_benchmarks, "benchmark") + "\n");
    }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t check_count,
                                         std::optional<std::uint64_t> seed) override {
        return plain(running_line(check_count, seed));
    }

    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        // With several workers, a name written now could be followed by another check's result, so
        // check_line writes the name instead.
        if (options_.multi_worker) {
            return std::nullopt;
        }
        return plain(name_part(check, options_.column_width));
    }

    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override {
        return plain(slow_check_line(check));
    }

    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& /*summary*/) override {
        // A line written whole goes out in one write when nothing but text is in it: with many
        // short checks a write per piece costs more than the rest of the line's handling.
        std::string line;
        // Coloured lines go out piece by piece, so only colourless ones are collected. With one
        // worker the collected part is just the rest of the line, such as "ok" and the line break,
        // as the name is already out.
        if (!options_.color) {
            pending_ = &line;
        }
        MaybeIoError status = check_line(done.descriptor, done.result, done.exec_time);
        // The string is local to this call, so the pointer must be dropped before returning; a
        // later slow notice would otherwise append to a dead string.
        pending_ = nullptr;
        // Empty means colour is on and the pieces have already gone to the channel; a collected
        // line holds at least its line break.
        if (status || line.empty()) {
            return status;
        }
        return write_plain(out_, line);
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        if (options_.show_output) {
            if (MaybeIoError status =
                    write_results_section(out_, "successes", summary.passed_checks)) {
                return *status;
            }
        }
        // The verdict comes from the count; the lists of checks only decide which sections are
        // shown.
        const bool success = summary.failed_count == 0;
        if (!success) {
            if (!summary.failed_checks.empty()) {
                if (MaybeIoError status =
                        write_results_section(out_, "failures", summary.failed_checks)) {
                    return *status;
                }
            }
            // An empty list gets no heading, so with failed_checks empty and one overtime check,
            // only this section appears.
            if (!summary.overtime_checks.empty()) {
                if (MaybeIoError status = write_results_section(
                        out_, "failures (time limit exceeded)", summary.overtime_checks)) {
                    return *status;
                }
            }
        }
        if (MaybeIoError status = write_summary_line(out_, options_.color, summary)) {
            return *status;
        }
        return success;
    }

  private:
    [[nodiscard]] MaybeIoError check_line(const CheckDescriptor& check, const CheckResult& result,
                                          std::optional<Duration> exec_time) {
        // With a single worker check_start has already written the name, and writing it here too
        // would print it twice.
        if (options_.multi_worker) {
            if (MaybeIoError status = plain(name_part(check, options_.column_width))) {
                return status;
            }
        }
        if (MaybeIoError status = result_word(check, result)) {
            return status;
        }
        if (MaybeIoError status = time_annotation(check, exec_time)) {
            return status;
        }
        return plain("\n");
    }

    [[nodiscard]] MaybeIoError plain(std::string_view text) {
        // Collecting returns no error; a channel failure for the whole line comes from the single
        // write in check_result.
        if (pending_ != nullptr) {
            pending_->append(text);
            return std::nullopt;
        }
        return write_plain(out_, text);
    }
    [[nodiscard]] MaybeIoError colored(std::string_view text, std::uint32_t color) {
        if (pending_ != nullptr) {
            pending_->append(text);  // only collected while colour is off
            return std::nullopt;
        }
        return write_colored(out_, options_.color, text, color);
    }

    // Adds an "s" for every number but one: "0 tests", "1 test", "2 tests". The noun must form its
    // plural that way.
    static std::string counted(std::uint64_t n, std::string_view noun) {
        std::string text = std::to_string(n) + " " + std::string(noun);
        if (n != 1) {
            text += 's';
        }
        return text;
    }

    [[nodiscard]] MaybeIoError result_word(const CheckDescriptor& check,
                                           const CheckResult& result) {
        switch (result.kind) {
            case CheckResult::Passed:
                return colored("ok", COLOR_GREEN);
            case CheckResult::Failed:
            case CheckResult::FailedWithMessage:
                return colored("FAILED", COLOR_RED);
            case CheckResult::Ignored:
                if (const auto reason = ignore_reason(check, result)) {
                    return colored("ignored, " + std::string(*reason), COLOR_YELLOW);
                }
                return colored("ignored", COLOR_YELLOW);
            case CheckResult::Benchmarked:
                if (MaybeIoError status = colored("bench", COLOR_CYAN)) {
                    return status;
                }
                return plain(": " + samples_summary(result.samples));
            case CheckResult::TimeLimitExceeded:
                return colored("FAILED (time limit exceeded)", COLOR_RED);
        }
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError time_annotation(const CheckDescriptor& check,
                                               std::optional<Duration> exec_time) {
        // Without timing options no time is shown, even when one was measured.
        if (!options_.timing || !exec_time) {
            return std::nullopt;
        }
        const std::string text = " <" + format_check_time(*exec_time) + ">";
        if (options_.color) {
            // Critical is tested first, so a time that reaches both limits is red rather than
            // yellow.
            if (reaches_critical(*options_.timing, check.kind, *exec_time)) {
                return colored(text, COLOR_RED);
            }
            if (reaches_warning(*options_.timing, check.kind, *exec_time)) {
                return colored(text, COLOR_YELLOW);
            }
        }
        return plain(text);
    }

    // Held by reference, so the channel must outlive the report; the options are a copy.
    OutputChannel& out_;
    ReportOptions options_;
    // Where the pieces of a check's line collect while it is composed; null otherwise.
    std::string* pending_ = nullptr;
};

}  // namespace

std::unique_ptr<ReportFormat> make_pretty_report(OutputChannel& out, const ReportOptions& options) {
    return std::make_unique<PrettyReport>(out, options);
}

}  // namespace tarnwick::runner
