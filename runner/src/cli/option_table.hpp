#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace tarnwick::runner {

enum class OptionArity { Flag, Single, Repeatable };

// What the command line gave, option by option, before any of it is judged: whether each flag
// is present and the value of each option that takes one. Settings are derived from it in an
// order of their own, which decides which of several problems is reported.
struct GivenOptions {
    bool include_ignored = false;
    bool ignored = false;
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    bool test = false;
    bool bench = false;
    bool list = false;
    bool fail_fast = false;
    bool help = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    std::optional<std::string> test_threads;
    std::vector<std::string> skip;
    bool quiet = false;
    bool exact = false;
    std::optional<std::string> color;
    std::optional<std::string> format;
    bool show_output = false;
    std::optional<std::string> unstable;
    bool report_time = false;
    bool ensure_time = false;
    bool shuffle = false;
    std::optional<std::string> shuffle_seed;
    bool nocapture = false;
    std::vector<std::string> free;
};

// One option of the command line. The same rows drive the parse and the help text, so an option
// can never be accepted without being documented, or documented under another spelling; each
// row records its own occurrences, so no second list has to follow the table's order.
struct OptionRow {
    std::string_view short_form;  // empty, or one character (UTF-8)
    std::string_view long_form;   // empty, or at least two characters
    std::string_view value_hint;
    OptionArity arity = OptionArity::Flag;
    bool listed = true;     // shown in the help text
    bool unstable = false;  // refused unless the unstable gate is open
    std::string_view summary;
    // Records one occurrence with its value (empty for a flag).
    void (*record)(GivenOptions& given, std::string_view value) = nullptr;

    constexpr bool takes_value() const { return arity != OptionArity::Flag; }
    // The name under which the option is reported: its long form when it has one.
    constexpr std::string_view primary_name() const {
        return long_form.empty() ? short_form : long_form;
    }
};

// A short form of more than one character, a one-character long form, or a row with neither
// form could never be typed as intended. (That every row records its occurrences is checked by
// the parse's tests: sanitizer builds cannot compare a function's address at compile time.)
constexpr bool is_well_formed(const OptionRow& row) {
    return utf8_char_count(row.short_form) <= 1 && utf8_char_count(row.long_form) != 1 &&
           !(row.short_form.empty() && row.long_form.empty());
}

inline constexpr std::size_t OPTION_COUNT = 24;

namespace option_rows {
using enum OptionArity;

// How a row records an occurrence: a flag is present, a value is kept, a repeatable option keeps
// every value in order.
template <bool GivenOptions::*Field>
constexpr void flag(GivenOptions& given, std::string_view /*value*/) {
    given.*Field = true;
}
template <std::optional<std::string> GivenOptions::*Field>
constexpr void value(GivenOptions& given, std::string_view text) {
    (given.*Field).emplace(text);
}
template <std::vector<std::string> GivenOptions::*Field>
constexpr void each_value(GivenOptions& given, std::string_view text) {
    (given.*Field).emplace_back(text);
}

// The order is the order of the help text and the order in which repeated options are examined.
inline constexpr std::array<OptionRow, OPTION_COUNT> TABLE{{
    {"", "include-ignored", "", Flag, true, false, "Run ignored and not ignored tests",
     flag<&GivenOptions::include_ignored>},
    {"", "ignored", "", Flag, true, false, "Run only ignored tests", flag<&GivenOptions::ignored>},
    {"", "force-run-in-process", "", Flag, true, true,
     "Forces tests to run in-process when abort_on_failure is set",
     flag<&GivenOptions::force_run_in_process>},
    {"", "exclude-should-panic", "", Flag, true, true, "Excludes tests marked as expected_failure",
     flag<&GivenOptions::exclude_should_panic>},
    {"", "test", "", Flag, true, false, "Run tests and not benchmarks", flag<&GivenOptions::test>},
    {"", "bench", "", Flag, true, false, "Run benchmarks instead of tests",
     flag<&GivenOptions::bench>},
    {"", "list", "", Flag, true, false, "List all tests and benchmarks", flag<&GivenOptions::list>},
    {"", "fail-fast", "", Flag, true, true, "Don't start new tests after the first failure",
     flag<&GivenOptions::fail_fast>},
    {"h", "help", "", Flag, true, false, "Display this message", flag<&GivenOptions::help>},
    {"", "logfile", "PATH", Single, true, false, "Write logs to the specified file (deprecated)",
     value<&GivenOptions::logfile>},
    {"", "no-capture", "", Flag, true, false,
     "don't capture stdout/stderr of each task, allow printing directly",
     flag<&GivenOptions::no_capture>},
    {"", "test-threads", "n_threads", Single, true, false,
     "Number of threads used for running tests in parallel", value<&GivenOptions::test_threads>},
    {"", "skip", "FILTER", Repeatable, true, false,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     each_value<&GivenOptions::skip>},
    {"q", "quiet", "", Flag, true, false,
     "Display one character per test instead of one line. Alias to --format=terse",
     flag<&GivenOptions::quiet>},
    {"", "exact", "", Flag, true, false, "Exactly match filters rather than by substring",
     flag<&GivenOptions::exact>},
    {"", "color", "auto|always|never", Single, true, false,
     "Configure coloring of output:\n"
     "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "    always = always colorize output;\n"
     "    never  = never colorize output;",
     value<&GivenOptions::color>},
    {"", "format", "pretty|terse|json|junit", Single, true, false,
     "Configure formatting of output:\n"
     "    pretty = Print verbose output;\n"
     "    terse  = Display one character per test;\n"
     "    json   = Output a json document;\n"
     "    junit  = Output a JUnit document",
     value<&GivenOptions::format>},
    {"", "show-output", "", Flag, true, false, "Show captured stdout of successful tests",
     flag<&GivenOptions::show_output>},
    {"Z", "", "unstable-options", Single, true, false,
     "Enable nightly-only flags:\n"
     "    unstable-options = Allow use of experimental features",
     value<&GivenOptions::unstable>},
    {"", "report-time", "", Flag, true, true,
     "Show execution time of each test.\n"
     "\n"
     "    Threshold values for colorized output can be configured via\n"
     "    `TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and\n"
     "    `TEST_TIME_DOCTEST` environment variables.\n"
     "\n"
     "    Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "    Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
     "    is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "    Not available for --format=terse",
     flag<&GivenOptions::report_time>},
    {"", "ensure-time", "", Flag, true, true,
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "    Threshold values for this option can be configured via\n"
     "    `TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and\n"
     "    `TEST_TIME_DOCTEST` environment variables.\n"
     "\n"
     "    Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "    `CRITICAL_TIME` here means the limit that should not be exceeded by test.",
     flag<&GivenOptions::ensure_time>},
    {"", "shuffle", "", Flag, true, true, "Run tests in random order",
     flag<&GivenOptions::shuffle>},
    {"", "shuffle-seed", "SEED", Single, true, true,
     "Run tests in random order; seed the random number generator with SEED",
     value<&GivenOptions::shuffle_seed>},
    // A hidden spelling of --no-capture, kept for scripts written against the older name.
    {"", "nocapture", "", Flag, false, false, "", flag<&GivenOptions::nocapture>},
}};
}  // namespace option_rows

inline constexpr const std::array<OptionRow, OPTION_COUNT>& OPTION_TABLE = option_rows::TABLE;

namespace option_rows {
constexpr bool rows_are_well_formed() {
    for (const OptionRow& row : TABLE) {
        if (!is_well_formed(row)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_are_well_formed());
}  // namespace option_rows

}  // namespace tarnwick::runner
