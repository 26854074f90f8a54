#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runner {

enum class OptionArity { Flag, Single, Repeatable };

// One option of the command line. The same rows drive the parse and the help text, so an option
// can never be accepted without being documented, or documented under another spelling.
struct OptionRow {
    std::string_view short_form;  // empty, or one character (UTF-8)
    std::string_view long_form;   // empty, or at least two characters
    std::string_view value_hint;
    OptionArity arity = OptionArity::Flag;
    bool listed = true;     // shown in the help text
    bool unstable = false;  // refused unless the unstable gate is open
    std::string_view summary;

    constexpr bool takes_value() const { return arity != OptionArity::Flag; }
    // The name under which the option is reported: its long form when it has one.
    constexpr std::string_view primary_name() const {
        return long_form.empty() ? short_form : long_form;
    }
};

// Number of characters in a UTF-8 text, counting every lead byte.
constexpr std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// A short form of more than one character, a one-character long form, or a row with neither
// form could never be typed as intended.
constexpr bool is_well_formed(const OptionRow& row) {
    return utf8_char_count(row.short_form) <= 1 && utf8_char_count(row.long_form) != 1 &&
           !(row.short_form.empty() && row.long_form.empty());
}

// Rows of the runner's table, in table order.
enum class OptionId : std::size_t {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeShouldPanic,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Color,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    Nocapture,
};

inline constexpr std::size_t OPTION_COUNT = 24;

namespace option_rows {
using enum OptionArity;

// The order is the order of the help text and the order in which repeated options are examined.
inline constexpr std::array<OptionRow, OPTION_COUNT> TABLE{{
    {"", "include-ignored", "", Flag, true, false, "Run ignored and not ignored tests"},
    {"", "ignored", "", Flag, true, false, "Run only ignored tests"},
    {"", "force-run-in-process", "", Flag, true, true,
     "Forces tests to run in-process when abort_on_failure is set"},
    {"", "exclude-should-panic", "", Flag, true, true, "Excludes tests marked as expected_failure"},
    {"", "test", "", Flag, true, false, "Run tests and not benchmarks"},
    {"", "bench", "", Flag, true, false, "Run benchmarks instead of tests"},
    {"", "list", "", Flag, true, false, "List all tests and benchmarks"},
    {"", "fail-fast", "", Flag, true, true, "Don't start new tests after the first failure"},
    {"h", "help", "", Flag, true, false, "Display this message"},
    {"", "logfile", "PATH", Single, true, false, "Write logs to the specified file (deprecated)"},
    {"", "no-capture", "", Flag, true, false,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {"", "test-threads", "n_threads", Single, true, false,
     "Number of threads used for running tests in parallel"},
    {"", "skip", "FILTER", Repeatable, true, false,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"q", "quiet", "", Flag, true, false,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {"", "exact", "", Flag, true, false, "Exactly match filters rather than by substring"},
    {"", "color", "auto|always|never", Single, true, false,
     "Configure coloring of output:\n"
     "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "    always = always colorize output;\n"
     "    never  = never colorize output;"},
    {"", "format", "pretty|terse|json|junit", Single, true, false,
     "Configure formatting of output:\n"
     "    pretty = Print verbose output;\n"
     "    terse  = Display one character per test;\n"
     "    json   = Output a json document;\n"
     "    junit  = Output a JUnit document"},
    {"", "show-output", "", Flag, true, false, "Show captured stdout of successful tests"},
    {"Z", "", "unstable-options", Single, true, false,
     "Enable nightly-only flags:\n"
     "    unstable-options = Allow use of experimental features"},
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
     "    Not available for --format=terse"},
    {"", "ensure-time", "", Flag, true, true,
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "    Threshold values for this option can be configured via\n"
     "    `TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and\n"
     "    `TEST_TIME_DOCTEST` environment variables.\n"
     "\n"
     "    Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "    `CRITICAL_TIME` here means the limit that should not be exceeded by test."},
    {"", "shuffle", "", Flag, true, true, "Run tests in random order"},
    {"", "shuffle-seed", "SEED", Single, true, true,
     "Run tests in random order; seed the random number generator with SEED"},
    // A hidden spelling of --no-capture, kept for scripts written against the older name.
    {"", "nocapture", "", Flag, false, false, ""},
}};
}  // namespace option_rows

inline constexpr const std::array<OptionRow, OPTION_COUNT>& OPTION_TABLE = option_rows::TABLE;

constexpr const OptionRow& option_row(OptionId id) {
    return OPTION_TABLE[static_cast<std::size_t>(id)];
}

namespace option_rows {
constexpr bool rows_are_well_formed() {
    for (const OptionRow& row : TABLE) {
        if (!is_well_formed(row)) {
            return false;
        }
    }
    return true;
}
// The parse addresses rows by OptionId; a row moved without its id would silently swap options.
constexpr bool ids_name_their_rows() {
    constexpr std::array<std::string_view, OPTION_COUNT> NAMES{"include-ignored",
                                                               "ignored",
                                                               "force-run-in-process",
                                                               "exclude-should-panic",
                                                               "test",
                                                               "bench",
                                                               "list",
                                                               "fail-fast",
                                                               "help",
                                                               "logfile",
                                                               "no-capture",
                                                               "test-threads",
                                                               "skip",
                                                               "quiet",
                                                               "exact",
                                                               "color",
                                                               "format",
                                                               "show-output",
                                                               "Z",
                                                               "report-time",
                                                               "ensure-time",
                                                               "shuffle",
                                                               "shuffle-seed",
                                                               "nocapture"};
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        if (TABLE[i].primary_name() != NAMES[i]) {
            return false;
        }
    }
    return static_cast<std::size_t>(OptionId::Nocapture) + 1 == OPTION_COUNT;
}
static_assert(rows_are_well_formed());
static_assert(ids_name_their_rows());
}  // namespace option_rows

}  // namespace runner
