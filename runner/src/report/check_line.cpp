/*
 * Composes wording shared by several reports and the log, from the opening line of a run to the
 * outcome of a check and a benchmark's figures. The functions keep no state and write nothing
 * themselves: each returns text for the caller to place. The longer forms build on the shorter
 * ones, so a changed outcome word also changes the log text, and the event names of the JSON
 * report with it.
 */
#include "report/check_line.hpp"

#include <cmath>

#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

// Whole nanoseconds, as a benchmark reader expects; fractions of a nanosecond are noise.
std::string whole_number(double value) {
    // NaN and the infinities become "0", so the field stays a number.
    if (!std::isfinite(value)) {
        return "0";
    }
    return fixed_text(value, 0);
}

}  // namespace

std::string running_line(std::uint64_t check_count, std::optional<std::uint64_t> seed) {
    // Only exactly one is singular: a count of 0 gives "running 0 tests".
    std::string line =
        "\nrunning " + std::to_string(check_count) + (check_count == 1 ? " test" : " tests");
    if (seed) {
        line += " (shuffle seed: " + std::to_string(*seed) + ")";
    }
    return line + "\n";
}

std::string slow_check_line(const CheckDescriptor& check) {
    return "test " + std::string(check.name) + " has been running for over 60 seconds\n";
}

std::string name_part(const CheckDescriptor& check, std::uint64_t column_width) {
    std::string name(check.name);
    // The width counts bytes, so a 4-byte name in a column of 10 gets 6 spaces. The size test also
    // keeps the unsigned subtraction from wrapping on a longer name.
    if (check.report_only.name_padding == NamePadding::PadRight && name.size() < column_width) {
        name.append(column_width - name.size(), ' ');
    }
    const std::string_view mode = mode_text(check);
    if (mode.empty()) {
        return "test " + name + " ... ";
    }
    return "test " + name + " - " + std::string(mode) + " ... ";
}

std::string_view outcome_word(const CheckResult& result) {
    switch (result.kind) {
        case CheckResult::Passed:
            return "ok";
        case CheckResult::Ignored:
            return "ignored";
        case CheckResult::Benchmarked:
            return "bench";
        case CheckResult::Failed:
        case CheckResult::FailedWithMessage:
        case CheckResult::TimeLimitExceeded:
            break;
    }
    return "failed";
}

std::string result_text(const CheckDescriptor& check, const CheckResult& result) {
    std::string text(outcome_word(result));
    switch (result.kind) {
        case CheckResult::FailedWithMessage:
            return text + ": " + result.message;
        case CheckResult::Ignored:
            if (const auto reason = ignore_reason(check, result)) {
                return text + ": " + std::string(*reason);
            }
            return text;
        // The samples replace the outcome word here instead of following it.
        case CheckResult::Benchmarked:
            return samples_summary(result.samples);
        case CheckResult::TimeLimitExceeded:
            return text + " (time limit exceeded)";
        case CheckResult::Passed:
        case CheckResult::Failed:
            break;
    }
    return text;
}

std::string samples_summary(const BenchSamples& samples) {
    std::string out = "median " + whole_number(samples.median) + " ns/iter, spread " +
                      whole_number(samples.deviation) + " ns";
    // Without a throughput the line ends after the spread, as in "median 1234 ns/iter, spread 5
    // ns".
    if (samples.mib_per_second) {
        out += ", " + whole_number(*samples.mib_per_second) + " MiB/s";
    }
    return out;
}

}  // namespace tarnwick::runner
