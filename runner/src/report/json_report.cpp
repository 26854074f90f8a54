/*
 * Writes a listing or a run as a stream of JSON objects, one per line, each callback composing one
 * line and sending it to the output channel. JsonLine opens the object when constructed, takes
 * members in call order and closes it in finish, which must come last and exactly once. Strings
 * pass through the JSON escaper, while numbers, booleans and null go in bare. Nothing is
 * remembered from one event to the next, so each line has to carry all that its reader needs.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "model/hard_limit.hpp"
#include "model/timing.hpp"
#include "report/check_line.hpp"
#include "report/escape.hpp"
#include "report/piece_writer.hpp"
#include "report/report_format.hpp"

namespace tarnwick::runner {

namespace {

// One event line: "{ " members joined by ", " " }\n", written as it is composed. A line that
// fits the writer's buffer reaches the output in a single write and never interleaves with a
// check printing directly; a longer one carries a check's captured output, whose bytes are
// escaped straight from the result record to the output in large writes.
class JsonLine {
  public:
    // The opening brace goes in at construction, so a line that is begun must also be finished, or
    // its object stays unclosed.
    explicit JsonLine(OutputChannel& out) : line_(out) { line_ += "{ "; }

    // Only the value is escaped: a name a"b is written as "a\"b". The returned reference lets
    // calls be chained.
    JsonLine& text(std::string_view key, std::string_view value) {
        // Names and messages are made valid UTF-8 like the captured output, so every line is
        // valid JSON whatever bytes a check produced.
        key_of(key);
        line_ += '"';
        append_json_escaped(line_, value);
        line_ += '"';
        return *this;
    }
    // All 64 bits are written as digits. A reader that keeps numbers as doubles loses exactness
    // above 2^53, which a shuffle seed can exceed.
    JsonLine& number(std::string_view key, std::uint64_t value) {
        return raw(key, std::to_string(value));
    }
    JsonLine& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    // Written as an unquoted number of seconds: 1500 ms gives 1.5.
    JsonLine& seconds(std::string_view key, Duration value) {
        return raw(key, format_seconds_plain(value));
    }
    // The value is copied as it stands, so it must already be valid JSON; arbitrary text belongs
    // in text().
    JsonLine& raw(std::string_view key, std::string_view value) {
        key_of(key);
        line_ += value;
        return *this;
    }
    [[nodiscard]] MaybeIoError finish() {
        line_ += " }\n";
        return line_.finish();
    }

  private:
    // Puts the separator before each member but the first, so no trailing comma can arise: two
    // calls give "type": "suite", "event": "started". Keys are not escaped and must be plain
    // literals, as they are throughout this file.
    void key_of(std::string_view key) {
        line_ += first_ ? "\"" : ", \"";
        first_ = false;
        line_ += key;
        line_ += "\": ";
    }

    PieceWriter line_;
    bool first_ = true;
};

// Benchmark figures: shortest plain decimal; JSON has no form for a non-finite number.
std::string bench_number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    return fixed_text(value);
}

class JsonReport final : public ReportFormat {
  public:
    JsonReport(OutputChannel& out, const ReportOptions& options)
        : out_(out), show_output_(options.show_output) {}

    [[nodiscard]] MaybeIoError listing_start() override {
        return emit(JsonLine(out_).text("type", "suite").text("event", "discovery"));
    }

    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor& check,
                                            std::string_view kind_word) override {
        JsonLine line(out_);
        // These members are on every listed line, ignore_message as an empty string when there is
        // none. The ones further down appear only when they apply.
        line.text("type", kind_word)
            .text("event", "discovered")
            .text("name", check.name)
            .boolean("ignore", check.ignore)
            .text("ignore_message", check.ignore_message.value_or(""))
            .text("source_path", check.source_path)
            .number("start_line", check.start_line)
            .number("start_col", check.start_col)
            .number("end_line", check.end_line)
            .number("end_col", check.end_col);
        if (!check.case_text.empty()) {
            // What a case of a parameterised check runs over, as its failing output says.
            line.text("case", check.case_text);
        }
        // The marks that set, for this check, what the program sets for all.
        if (check.marks.retries >= 0) {
            // A negative count means the check has no mark of its own; zero is a real mark and is
            // written. The test also makes the cast to unsigned preserve the value.
            line.number("retries", static_cast<std::uint64_t>(check.marks.retries));
        }
        // Three cases: a negative mark leaves the member out, zero writes "none", and a positive
        // one is worded as a duration limit.
        if (check.marks.time_limit_ms >= 0) {
            line.text("time_limit",
                      check.marks.time_limit_ms == 0
                          ? std::string("none")
                          : hard_limit_text(std::chrono::milliseconds(check.marks.time_limit_ms)));
        }
        if (check.marks.exclusive) {
            line.boolean("exclusive", true);
        }
        if (!check.marks.exclusive_group.empty()) {
            line.text("exclusive_group", check.marks.exclusive_group);
        }
        return emit(line);
    }

    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts& counts) override {
        // The total adds checks and benchmarks only, so 3 checks and 2 benchmarks give 5 however
        // many are ignored.
        return emit(JsonLine(out_)
                        .text("type", "suite")
                        .text("event", "completed")
                        .number("tests", counts.listed_checks)
                        .number("benchmarks", counts.listed_benchmarks)
                        .number("total", counts.listed_checks + counts.listed_benchmarks)
                        .number("ignored", counts.listed_ignored));
    }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t check_count,
                                         std::optional<std::uint64_t> seed) override {
        JsonLine line(out_);
        line.text("type", "suite").text("event", "started").number("test_count", check_count);
        if (seed) {
            line.number("shuffle_seed", *seed);
        }
        return line.finish();
    }

    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        return emit(
            JsonLine(out_).text("type", "test").text("event", "started").text("name", check.name));
    }

    // This event is a notice and not an outcome. A check that exceeded its limit is written by
    // check_result as "failed" with a reason.
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override {
        return emit(
            JsonLine(out_).text("type", "test").text("event", "timeout").text("name", check.name));
    }

    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& /*summary*/) override {
        const CheckDescriptor& check = done.descriptor;
        const CheckResult& result = done.result;
        JsonLine line(out_);
        // A benchmark line has no event member and returns early, so it carries no captured
        // output, time or attempts. The figures go through raw so that a non-finite one is a JSON
        // null and not the string "null".
        if (result.kind == CheckResult::Benchmarked) {
            line.text("type", "bench")
                .text("name", check.name)
                .raw("median", bench_number(result.samples.median))
                .raw("deviation", bench_number(result.samples.deviation));
            if (result.samples.mib_per_second) {
                line.raw("mib_per_second", bench_number(*result.samples.mib_per_second));
            }
            return line.finish();
        }
        // All three failure kinds share the event "failed". The members below tell them apart: a
        // message, a time limit reason, or neither.
        line.text("type", "test").text("name", check.name).text("event", outcome_word(result));
        if (done.exec_time) {
            line.seconds("exec_time", *done.exec_time);
        }
        // Output of a passed check is written only on request, that of any other outcome whenever
        // there is some.
        if (!done.output.empty() && (result.kind != CheckResult::Passed || show_output_)) {
            line.text("stdout", done.output);
        }
        if (result.kind == CheckResult::FailedWithMessage) {
            line.text("message", result.message);
        }
        // This key is also used for a failure's message above, but a result has one kind, so an
        // object never holds it twice.
        if (const auto reason = ignore_reason(check, result);
            result.kind == CheckResult::Ignored && reason) {
            line.text("message", *reason);
        }
        if (result.kind == CheckResult::TimeLimitExceeded) {
            line.text("reason", "time limit exceeded");
        }
        // Only a run with retries runs a check more than once.
        if (done.attempts() > 1) {
            // The flaky member is nested here, so it never appears without the number of attempts.
            line.number("attempts", done.attempts());
            if (done.flaky()) {
                line.boolean("flaky", true);
            }
        }
        return line.finish();
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        // Failures alone decide the verdict: a run with no checks, or with flaky ones that passed
        // in the end, is "ok".
        const bool success = summary.failed_count == 0;
        JsonLine line(out_);
        line.text("type", "suite")
            .text("event", success ? "ok" : "failed")
            .number("passed", summary.passed_count)
            .number("failed", summary.failed_count)
            .number("ignored", summary.ignored_count)
            .number("measured", summary.measured_count)
            .number("filtered_out", summary.filtered_out_count);
        if (summary.run_duration) {
            line.seconds("exec_time", *summary.run_duration);
        }
        // A count here, whereas the member of the same name on a check's line is a boolean.
        if (summary.flaky_count > 0) {
            line.number("flaky", summary.flaky_count);
        }
        // A write error takes the place of the verdict, so the caller can tell a report that was
        // not written from a run that failed.
        if (auto err = line.finish()) {
            return *err;
        }
        return success;
    }

  private:
    // Chained calls return an lvalue reference, which is why a temporary line can be passed here;
    // it lives until the full expression ends, after finish has run.
    [[nodiscard]] static MaybeIoError emit(JsonLine& line) { return line.finish(); }

    // Held by reference, so the channel must outlive the report.
    OutputChannel& out_;
    const bool show_output_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_json_report(OutputChannel& out, const ReportOptions& options) {
    // Only show_output is copied from the options, which need not outlive this call.
    return std::make_unique<JsonReport>(out, options);
}

}  // namespace tarnwick::runner
