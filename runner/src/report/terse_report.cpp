/*
 * Writes the compact report, in which a passed or ignored check is a single character, while
 * failures and benchmarks get text of their own. `run_start` stores the announced total, and each
 * result is then sent to the writer for its kind. The character and failure writers share two
 * counters, one for the progress figures and one for how full the open row is. `run_finish` adds
 * the sections and the result line.
 */
#include <string>

#include "report/check_line.hpp"
#include "report/report_format.hpp"
#include "report/results_section.hpp"

namespace tarnwick::runner {

namespace {

// Result characters per line before a progress counter closes it.
constexpr std::uint64_t LINE_CAPACITY = 87;

// Holds the channel by reference, so the channel must outlive the report. An object serves one
// run: `run_start` does not set the running counters back to zero.
class TerseReport final : public ReportFormat {
  public:
    TerseReport(OutputChannel& out, const ReportOptions& options)
        : out_(out),
          color_(options.color),
          column_width_(options.column_width),
          multi_worker_(options.multi_worker),
          show_output_(options.show_output) {}

    [[nodiscard]] MaybeIoError listing_start() override { return std::nullopt; }

    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor& check,
                                            std::string_view kind_word) override {
        return write_plain(out_, std::string(check.name) + ": " + std::string(kind_word) + "\n");
    }

    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts&) override {
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t check_count,
                                         std::optional<std::uint64_t> seed) override {
        // Kept as the total in the progress figures, and for the test for a lone check in
        // `run_finish`.
        announced_count_ = check_count;
        return write_plain(out_, running_line(check_count, seed));
    }

    // With several workers, results may arrive in another order than the starts, so a name written
    // here could end up beside the wrong result; `write_bench_line` writes it then.
    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        // Only a padded name is worth a line of its own before the check runs.
        if (multi_worker_ || check.report_only.name_padding != NamePadding::PadRight) {
            return std::nullopt;
        }
        return write_plain(out_, name_part(check, column_width_));
    }

    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override {
        return write_plain(out_, slow_check_line(check));
    }

    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary&) override {
        // The three kinds of failure share one line form, so a check over its time limit reads
        // FAILED here like any other.
        switch (done.result.kind) {
            case CheckResult::Passed:
                return write_result_char(".", COLOR_GREEN);
            case CheckResult::Ignored:
                return write_result_char("i", COLOR_YELLOW);
            case CheckResult::Failed:
            case CheckResult::FailedWithMessage:
            case CheckResult::TimeLimitExceeded:
                return write_failure_line(done.descriptor);
            case CheckResult::Benchmarked:
                return write_bench_line(done.descriptor, done.result);
        }
        return std::nullopt;
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        if (show_output_) {
            if (auto err = write_results_section(out_, "successes", summary.passed_checks)) {
                return *err;
            }
        }
        // The same test as in `write_summary_line`, so the flag returned agrees with the word
        // printed.
        const bool success = summary.failed_count == 0;
        // Overtime checks are named by their failure lines only; this section lists the rest,
        // and is written even when they are all overtime.
        if (!success) {
            if (auto err = write_results_section(out_, "failures", summary.failed_checks)) {
                return *err;
            }
        }
        if (auto err = write_summary_line(out_, color_, summary)) {
            return *err;
        }
        // A lone ignored check shows only as "i", so its reason is spelled out here. Both counts
        // must be 1: one ignored check among five announced gets no such line.
        if (announced_count_ == 1 && summary.ignored_checks.size() == 1) {
            const CheckDescriptor& only = summary.ignored_checks.front().first;
            if (only.ignore_message) {
                if (auto err =
                        write_plain(out_, "test: " + std::string(only.name) + ", ignore_message: " +
                                              std::string(*only.ignore_message) + "\n\n")) {
                    return *err;
                }
            }
        }
        return success;
    }

  private:
    // Ends the open row with the count so far: after 87 passes out of 200 it appends " 87/200" and
    // a newline. The row counts as empty from then on.
    [[nodiscard]] MaybeIoError write_progress_line() {
        line_fill_ = 0;
        return write_plain(out_, " " + std::to_string(reported_count_) + "/" +
                                     std::to_string(announced_count_) + "\n");
    }

    // The counters move only after the character is written, so the one that fills the row is
    // included in the progress figure. With 200 passes, rows close after 87 and 174, and the last
    // 26 characters stay open until the newline that begins the closing text.
    [[nodiscard]] MaybeIoError write_result_char(std::string_view ch, std::uint32_t color_number) {
        if (auto err = write_colored(out_, color_, ch, color_number)) {
            return err;
        }
        ++reported_count_;
        ++line_fill_;
        if (line_fill_ >= LINE_CAPACITY) {
            return write_progress_line();
        }
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError write_failure_line(const CheckDescriptor& check) {
        // A failure gets a line of its own, so the current line of characters is closed first.
        if (line_fill_ > 0) {
            if (auto err = write_progress_line()) {
                return err;
            }
        }
        ++reported_count_;
        if (auto err = write_plain(out_, std::string(check.name) + " --- ")) {
            return err;
        }
        if (auto err = write_colored(out_, color_, "FAILED", COLOR_RED)) {
            return err;
        }
        return write_plain(out_, "\n");
    }

    [[nodiscard]] MaybeIoError write_bench_line(const CheckDescriptor& check,
                                                const CheckResult& result) {
        // `check_start` writes no names when there are several workers, so the name goes in front
        // of the result here. With a single worker a padded name is already on the line.
        if (multi_worker_) {
            if (auto err = write_plain(out_, name_part(check, column_width_))) {
                return err;
            }
        }
        if (auto err = write_colored(out_, color_, "bench", COLOR_CYAN)) {
            return err;
        }
        return write_plain(out_, ": " + samples_summary(result.samples) + "\n");
    }

    OutputChannel& out_;
    const bool color_;
    const std::uint64_t column_width_;
    const bool multi_worker_;
    const bool show_output_;
    std::uint64_t announced_count_ = 0;
    // Results shown as a character or a failure line, the first number of the progress figure.
    std::uint64_t reported_count_ = 0;
    // Characters in the open row. Between calls it stays from 0 to 86, since reaching 87 closes
    // the row.
    std::uint64_t line_fill_ = 0;
};

}  // namespace

std::unique_ptr<ReportFormat> make_terse_report(OutputChannel& out, const ReportOptions& options) {
    return std::make_unique<TerseReport>(out, options);
}

}  // namespace tarnwick::runner
