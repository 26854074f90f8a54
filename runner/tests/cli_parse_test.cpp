/*
 * Tests the command-line parser as a function of the arguments, a given set of environment
 * variables and, in some tests, the build's settings. The result is one of Parsed, Rejected,
 * HelpRequested or MalformedVariable, and beside it the outcome carries warnings and values for
 * the process. Most tests are tables, and a case with several problems fixes which one is reported
 * first: the walk over the arguments comes before repeated options, then help, the gate and the
 * single settings. The last test covers the number reader on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/number.hpp"
#include "cli/option_table.hpp"
#include "cli/parse.hpp"

namespace tarnwick::runner {
namespace {

using Env = Environment::Variables;

// Parses `args` after the program name with exactly the variables in `env`.
ParseOutcome parse(std::vector<std::string> args, const Env& env = {}) {
    // The parser takes the first element as the program's name, so without this the first argument
    // of a case would be lost. args is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), "diag_fellmoor");
    return parse_command_line(args, Environment::of(env));
}

// Changes one setting and leaves the others at their defaults, so that a difference in the parse
// comes from the gate alone.
BuildSettings gate_open_build() {
    BuildSettings build;
    build.unstable_gate_open = true;
    return build;
}

// Names a case in failure output in the form of a shell line, variables first, for example
// ALLOW_UNSTABLE='1' diag_fellmoor '--shuffle'. The quotes make empty arguments and stray blanks
// visible; quotes inside a value are not escaped.
std::string describe(const std::vector<std::string>& args, const Env& env) {
    std::string text;
    for (const auto& [name, value] : env) {
        text.append(name).append("='").append(value).append("' ");
    }
    text += "diag_fellmoor";
    for (const auto& arg : args) {
        text += " '" + arg + "'";
    }
    return text;
}

// One half of what opens the gate when the build does not; Z below is the other. Neither is enough
// alone: Z without the variable is rejected, and with only the variable --shuffle is still
// refused.
const Env GATE = {{"ALLOW_UNSTABLE", "1"}};
const std::vector<std::string> Z = {"-Z", "unstable-options"};

// Adds only the arguments. A case that needs the gate open must also pass GATE, or another set
// that contains ALLOW_UNSTABLE.
std::vector<std::string> with_gate(std::vector<std::string> args) {
    args.insert(args.begin(), Z.begin(), Z.end());
    return args;
}

// One command line that must be refused, with the complete message it must give.
struct RejectCase {
    std::vector<std::string> args;
    Env env;
    std::string message;
};

TEST(ParseCommandLine, RejectsWithTheFirstProblemMet) {
    // The shared end of the messages about flags. It starts with a blank because it follows the
    // quoted name; --shuffle-seed is called an option instead of a flag, so its message is written
    // out in full.
    const std::string NIGHTLY =
        " flag is only accepted on the nightly compiler with -Z unstable-options";
    // Leaves the parenthesis open; each case adds the reason and closes it.
    const std::string THREADS = "argument for --test-threads must be a number > 0 (error: ";
    // In the walk, an unknown option is named without its value, so --bogus=1 gives 'bogus', and a
    // bad short option is named as a whole UTF-8 character, not as its first byte. The walk
    // finishes before repeats or help count, so --list --list --bogus complains of 'bogus'. An
    // option with a value takes the next argument whatever it is: --test-threads --list fails on
    // "--list" as a number. 18446744073709551616 is 2^64, one more than fits.
    const RejectCase cases[] = {
        // The walk.
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--lis"}, {}, "Unrecognized option: 'lis'"},
        {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
        {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
        {{"--=x"}, {}, "Unrecognized option: ''"},
        {{"-hq", "-x"}, {}, "Unrecognized option: 'x'"},
        {{"-q\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"},
        {{"-\xF0\x9F\x98\x80h"}, {}, "Unrecognized option: '\xF0\x9F\x98\x80'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--list", "--list", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"--list="}, {}, "Option 'list' does not take an argument"},
        {{"--h=1"}, {}, "Option 'h' does not take an argument"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--list", "-Z"}, {}, "Argument to option 'Z' missing"},
        {{"--Z"}, {}, "Argument to option 'Z' missing"},
        {{"-qZ"}, {}, "Argument to option 'Z' missing"},
        // The occurrence check, before the help.
        {{"--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-hh"}, {}, "Option 'help' given more than once"},
        {{"--color", "auto", "--format", "x", "--color=never"},
         {},
         "Option 'color' given more than once"},
        {{"-Z", "a", "-Z", "b"}, {}, "Option 'Z' given more than once"},
        {{"--ignored", "--list", "--ignored", "--list"},
         {},
         "Option 'ignored' given more than once"},
        // The gate.
        {Z, {}, "the option `Z` is only accepted on the nightly compiler"},
        {with_gate({"--format", "json"}),
         {},
         "the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "unstable"}, GATE, "Unrecognized option to `Z`"},
        {{"-Z", "--list"}, GATE, "Unrecognized option to `Z`"},
        // Unstable options with the gate closed, in the order of the settings steps.
        {{"--force-run-in-process"}, {}, "The \"force-run-in-process\"" + NIGHTLY},
        {{"--fail-fast", "--exclude-should-panic"}, {}, "The \"exclude-should-panic\"" + NIGHTLY},
        {{"--fail-fast"}, {}, "The \"fail-fast\"" + NIGHTLY},
        {{"--shuffle", "--ensure-time", "--report-time"}, {}, "The \"report-time\"" + NIGHTLY},
        {{"--ensure-time"}, {}, "The \"ensure-time\"" + NIGHTLY},
        {{"--shuffle"}, GATE, "The \"shuffle\"" + NIGHTLY},
        {{"--shuffle-seed", "1"},
         {},
         "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        {with_gate({"--shuffle-seed", "x1"}), GATE,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {with_gate({"--shuffle-seed="}), GATE,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
         "string)"},
        {{"--ignored", "--include-ignored", "--color", "bad"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        // Thread count, colour and format, in that order.
        {{"--test-threads", "--list"}, {}, THREADS + "invalid digit found in string)"},
        {{"--test-threads="}, {}, THREADS + "cannot parse integer from empty string)"},
        {{"--test-threads=-1"}, {}, THREADS + "invalid digit found in string)"},
        {{"--test-threads= 4"}, {}, THREADS + "invalid digit found in string)"},
        {{"--test-threads=18446744073709551616"},
         {},
         THREADS + "number too large to fit in target type)"},
        {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=000"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "0", "--color", "bad"},
         {},
         "argument for --test-threads must not be 0"},
        {{"--color", "ALWAYS"},
         {},
         "argument for --color must be auto, always, or never (was ALWAYS)"},
        {{"--color", "bad", "--format", "bad"},
         {},
         "argument for --color must be auto, always, or never (was bad)"},
        {{"--format", "json"},
         {},
         "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {{"--format=junit"},
         GATE,
         "The \"junit\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {{"--format", "xml"},
         {},
         "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--format="}, {}, "argument for --format must be pretty, terse, json or junit (was )"},
        {{"--test-threads", "x", "--shuffle"}, {}, "The \"shuffle\"" + NIGHTLY},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(describe(c.args, c.env));
        const ParseOutcome outcome = parse(c.args, c.env);
        // get_if gives null for every other alternative, so the assertion below catches a wrong
        // kind of result before it is dereferenced. The pointer refers into outcome, which must
        // stay alive with it.
        const auto* rejected = std::get_if<Rejected>(&outcome.result);
        ASSERT_NE(rejected, nullptr);
        EXPECT_EQ(rejected->message, c.message);
        // A parse that objects has nothing to warn about.
        EXPECT_TRUE(outcome.warnings.empty());
    }
}

// One command line that must parse, with a check of the settings it leads to.
struct ParsedCase {
    std::vector<std::string> args;
    Env env;
    // Looks only at the fields the case is about. A fatal assertion inside it returns from this
    // function alone, so the loop goes on with its remaining checks and cases.
    std::function<void(const RunSettings&)> expect;
};

TEST(ParseCommandLine, DerivesSettings) {
    using Filters = std::vector<std::string>;
    const ParsedCase cases[] = {
        {{"foo", "--list"},
         {},
         [](const RunSettings& s) {
             // A plain argument does not end the options: --list is still read after foo.
             EXPECT_TRUE(s.list_only);
             EXPECT_EQ(s.name_filters, Filters{"foo"});
         }},
        {{"--", "--list", "-q", "--"},
         {},
         [](const RunSettings& s) {
             // The first "--" ends the options, and what follows is taken as name filters,
             // including a second "--". So --list lists nothing here and -q leaves the report kind
             // at Pretty.
             EXPECT_FALSE(s.list_only);
             EXPECT_EQ(s.report_kind, ReportKind::Pretty);
             EXPECT_EQ(s.name_filters, (Filters{"--list", "-q", "--"}));
         }},
        // A value is taken from the next argument whatever it looks like, even "--".
        {{"--skip", "--", "--list"},
         {},
         [](const RunSettings& s) {
             EXPECT_EQ(s.skip_filters, Filters{"--"});
             EXPECT_TRUE(s.list_only);
             // The "--" was used up as the value of --skip, so it ended nothing and --list still
             // counts as an option.
             EXPECT_TRUE(s.name_filters.empty());
         }},
        {{"", "-", "b"},
         {},
         [](const RunSettings& s) {
             // An empty argument and a single dash are ordinary filters, kept in the order given.
             EXPECT_EQ(s.name_filters, (Filters{"", "-", "b"}));
         }},
        {{"--skip=", "--skip", "--exact", "--skip=a=b"},
         {},
         [](const RunSettings& s) {
             // A value starts after the first equals sign, so --skip=a=b gives "a=b" and --skip=
             // gives an empty filter instead of a missing argument.
             EXPECT_EQ(s.skip_filters, (Filters{"", "--exact", "a=b"}));
             // Here --exact was the value of the second --skip and not an option of its own.
             EXPECT_FALSE(s.exact_match);
         }},
        {{"--exact", "--show-output", "--logfile=a=b"},
         {},
         [](const RunSettings& s) {
             EXPECT_TRUE(s.exact_match);
             EXPECT_TRUE(s.show_output);
             EXPECT_EQ(s.log_path, "a=b");
         }},
        {{"--test-threads=+4"}, {}, [](const RunSettings& s) { EXPECT_EQ(s.worker_threads, 4u); }},
        {{"--test-threads", "18446744073709551615"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.worker_threads, UINT64_MAX); }},
        {{"--nocapture", "--no-capture"},
         {{"TEST_NOCAPTURE", "0"}},
         [](const RunSettings& s) { EXPECT_TRUE(s.capture_disabled); }},
        {{},
         {{"TEST_NOCAPTURE", "0"}},
         [](const RunSettings& s) { EXPECT_FALSE(s.capture_disabled); }},
        {{},
         {{"TEST_NOCAPTURE", ""}},
         [](const RunSettings& s) { EXPECT_TRUE(s.capture_disabled); }},
        {{},
         {{"TEST_NOCAPTURE", "00"}},
         [](const RunSettings& s) { EXPECT_TRUE(s.capture_disabled); }},
        {{},
         {{"TEST_NOCAPTURE", "false"}},
         [](const RunSettings& s) { EXPECT_TRUE(s.capture_disabled); }},
        {{"-q"}, {}, [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Terse); }},
        {{"-q", "--format", "pretty"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Pretty); }},
        {{"--format=terse"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Terse); }},
        {{"--color", "always"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.color_mode, ColorMode::Always); }},
        {{"--color=never"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.color_mode, ColorMode::Never); }},
        {{"--color", "auto"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.color_mode, ColorMode::Auto); }},
        {{"--bench"},
         {},
         [](const RunSettings& s) {
             // --bench alone turns the ordinary checks off; the next case shows that adding --test
             // brings them back beside the benchmarks.
             EXPECT_FALSE(s.run_checks);
             EXPECT_TRUE(s.run_benchmarks);
         }},
        {{"--bench", "--test"},
         {},
         [](const RunSettings& s) {
             EXPECT_TRUE(s.run_checks);
             EXPECT_TRUE(s.run_benchmarks);
         }},
        {{"--ignored"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.ignored_selection, IgnoredSelection::Only); }},
        {{"--include-ignored"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.ignored_selection, IgnoredSelection::Include); }},
        // The gate, opened by every spelling of -Z; an empty ALLOW_UNSTABLE counts as set.
        {{"-Zunstable-options", "--format", "json"},
         GATE,
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Json); }},
        {{"--Z", "unstable-options", "--format=junit"},
         GATE,
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Junit); }},
        {{"--Z=unstable-options", "-q", "--format=json"},
         {{"ALLOW_UNSTABLE", ""}},
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Json); }},
        {{"-qZunstable-options", "--fail-fast", "--exclude-should-panic", "--force-run-in-process"},
         GATE,
         [](const RunSettings& s) {
             // In a group of short options the rest after Z is its value, so -qZunstable-options
             // reads as -q and -Z unstable-options. Opening the gate does not disturb the terse
             // report that -q asks for.
             EXPECT_EQ(s.report_kind, ReportKind::Terse);
             EXPECT_TRUE(s.stop_on_first_failure);
             EXPECT_TRUE(s.skip_expected_failures);
             EXPECT_TRUE(s.in_process_forced);
         }},
        // Shuffling and its seed.
        {{},
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE", "1"}, {"TEST_SHUFFLE_SEED", "x"}},
         [](const RunSettings& s) {
             // ALLOW_UNSTABLE without -Z leaves the gate closed, and the shuffle variables are
             // then not consulted: TEST_SHUFFLE has no effect and the unusable seed "x" causes no
             // fault.
             EXPECT_FALSE(s.shuffled_order);
             EXPECT_EQ(s.order_seed, std::nullopt);
         }},
        {Z,
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE", ""}},
         [](const RunSettings& s) { EXPECT_TRUE(s.shuffled_order); }},
        {Z,
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE", "0"}},
         [](const RunSettings& s) { EXPECT_FALSE(s.shuffled_order); }},
        {with_gate({"--shuffle"}),
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE", "0"}},
         [](const RunSettings& s) { EXPECT_TRUE(s.shuffled_order); }},
        {with_gate({"--shuffle-seed", "0"}), GATE,
         [](const RunSettings& s) {
             // 0 is a real seed, distinct from no seed, and giving a seed does not by itself turn
             // shuffling on.
             EXPECT_EQ(s.order_seed, 0u);
             EXPECT_FALSE(s.shuffled_order);
         }},
        {with_gate({"--shuffle-seed=+007"}),
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "x"}},
         [](const RunSettings& s) { EXPECT_EQ(s.order_seed, 7u); }},
        {Z,
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "18446744073709551615"}},
         [](const RunSettings& s) { EXPECT_EQ(s.order_seed, UINT64_MAX); }},
        // Timing: read only while the gate is open and asked for.
        {{}, {{"TEST_TIME_UNIT", "bad"}}, [](const RunSettings& s) { EXPECT_FALSE(s.timing); }},
        {Z,
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_TIME_UNIT", "bad"}},
         [](const RunSettings& s) { EXPECT_FALSE(s.timing); }},
        {with_gate({"--report-time"}), GATE,
         [](const RunSettings& s) {
             // Guards the dereferences below, since timing is empty unless a time option was
             // given.
             ASSERT_TRUE(s.timing);
             EXPECT_FALSE(s.timing->enforce_limits);
             EXPECT_EQ(s.timing->integration_thresholds.critical, Duration::from_millis(1000));
         }},
        {with_gate({"--ensure-time", "--report-time"}),
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_TIME_INTEGRATION", "500,2000"}},
         [](const RunSettings& s) {
             ASSERT_TRUE(s.timing);
             // With both options given, --ensure-time decides: limits are enforced and not just
             // reported.
             EXPECT_TRUE(s.timing->enforce_limits);
             // The variable holds the warning and the critical time in milliseconds, in that
             // order: "500,2000" gives 500 and 2000.
             EXPECT_EQ(s.timing->integration_thresholds.warn, Duration::from_millis(500));
             EXPECT_EQ(s.timing->integration_thresholds.critical, Duration::from_millis(2000));
             // TEST_TIME_UNIT is not set, so the unit thresholds keep their default although the
             // integration ones were replaced.
             EXPECT_EQ(s.timing->unit_thresholds.critical, Duration::from_millis(100));
         }},
    };
    for (const ParsedCase& c : cases) {
        SCOPED_TRACE(describe(c.args, c.env));
        const ParseOutcome outcome = parse(c.args, c.env);
        const auto* parsed = std::get_if<Parsed>(&outcome.result);
        ASSERT_NE(parsed, nullptr);
        c.expect(parsed->settings);
        // Among these cases a log path is the one cause of a warning, so the count is 1 where
        // --logfile was given and 0 elsewhere.
        EXPECT_EQ(outcome.warnings.size(), parsed->settings.log_path ? 1u : 0u);
    }
}

TEST(ParseCommandLine, NoArgumentsGiveTheDefaults) {
    // An argv with no element at all, not even a program name, must give the same defaults as one
    // that holds only the name.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{}, std::vector<std::string>{"diag_fellmoor"}}) {
        // Both variables are set on purpose for the checks below: without -Z they must not switch
        // shuffling on.
        const Env env = {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE", "1"}};
        const ParseOutcome outcome = parse_command_line(argv, Environment::of(env));
        EXPECT_TRUE(outcome.warnings.empty());
        const auto* parsed = std::get_if<Parsed>(&outcome.result);
        ASSERT_NE(parsed, nullptr);
        const RunSettings& s = parsed->settings;
        EXPECT_FALSE(s.list_only);
        EXPECT_TRUE(s.name_filters.empty());
        EXPECT_FALSE(s.exact_match);
        EXPECT_FALSE(s.in_process_forced);
        EXPECT_FALSE(s.skip_expected_failures);
        EXPECT_EQ(s.ignored_selection, IgnoredSelection::Exclude);
        // Without a selection the checks run and the benchmarks do not.
        EXPECT_TRUE(s.run_checks);
        EXPECT_FALSE(s.run_benchmarks);
        EXPECT_EQ(s.log_path, std::nullopt);
        EXPECT_FALSE(s.capture_disabled);
        EXPECT_EQ(s.color_mode, ColorMode::Auto);
        EXPECT_EQ(s.report_kind, ReportKind::Pretty);
        EXPECT_FALSE(s.shuffled_order);
        EXPECT_EQ(s.order_seed, std::nullopt);
        // Empty means that no count was given. A count of 0 cannot stand for that, since
        // --test-threads=0 is rejected.
        EXPECT_EQ(s.worker_threads, std::nullopt);
        EXPECT_TRUE(s.skip_filters.empty());
        EXPECT_FALSE(s.timing);
        EXPECT_FALSE(s.stop_on_first_failure);
        EXPECT_FALSE(s.show_output);
        EXPECT_FALSE(s.child_process_per_check);
        EXPECT_EQ(s.harness_filter, std::nullopt);
    }
}

TEST(ParseCommandLine, LogfileWarnsWithoutLineBreak) {
    const ParseOutcome outcome = parse({"--logfile", "out"});
    const auto* parsed = std::get_if<Parsed>(&outcome.result);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->settings.log_path, "out");
    // The option still takes effect and the parse succeeds. The text has no line break at its end,
    // so whoever prints it has to add one.
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{"warning: `--logfile` is deprecated"});
}

TEST(ParseCommandLine, HelpIsAskedForWheneverGivenAndNothingElseIsChecked) {
    // Without the help option several of these lines would be refused: xml is no format, 0 is no
    // thread count and "nonsense" is no value for -Z. Help is settled before any of those is
    // looked at.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"--help"},
        {"--h"},
        {"-qh"},
        {"--help", "--format=xml", "--test-threads=0"},
        {"foo", "--help", "-Z", "nonsense"},
        {"--help", "--logfile", "out"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(describe(args, {}));
        // A total of 0 shards would stop an ordinary parse with a malformed variable, so this
        // shows that help comes before the split is read.
        const ParseOutcome outcome = parse(args, {{"TEST_TOTAL_SHARDS", "0"}});
        EXPECT_TRUE(std::holds_alternative<HelpRequested>(outcome.result));
        // Even the case with --logfile warns of nothing, because a help request ends the parse
        // before the deprecated option is dealt with.
        EXPECT_TRUE(outcome.warnings.empty());
    }
}

// Malformed variables that the parse consults are not rejections: the entry raises a failure
// for them on the main thread, after the warnings met before them.
TEST(ParseCommandLine, MalformedVariablesStopTheParse) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        // Empty marks the one case that must end in Rejected instead of a malformed variable.
        std::string message;
        // Whether the --logfile warning was already recorded when the fault was met.
        bool warned;
    };
    // The cases fix the order of reading. A bad seed stops the parse before the --logfile warning
    // is recorded, a bad shard total only after it. In the threshold case "2,1" has its warning
    // time above its critical time and is reported first, ahead of the lone "1" for integration,
    // the seed "x" and the bad colour. In the last case the bad colour is rejected before the
    // shard total is read.
    const Case cases[] = {
        {Z,
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "12 "}},
         "TEST_SHUFFLE_SEED is `12 `, should be a number.",
         false},
        {with_gate({"--logfile", "out"}),
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", ""}},
         "TEST_SHUFFLE_SEED is ``, should be a number.",
         false},
        // The thresholds are read before the seed, unit before integration.
        {with_gate({"--ensure-time", "--color", "bad"}),
         {{"ALLOW_UNSTABLE", "1"},
          {"TEST_SHUFFLE_SEED", "x"},
          {"TEST_TIME_INTEGRATION", "1"},
          {"TEST_TIME_UNIT", "2,1"}},
         "Test execution warn time should be less or equal to the critical time",
         false},
        // The split of a sharded run is read once the command line stands, after the warning.
        {{"--logfile", "out"},
         {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
         "invalid value \"0\" for TEST_TOTAL_SHARDS: expected a positive whole number",
         true},
        {{"--color", "bad"}, {{"TEST_TOTAL_SHARDS", "0"}}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args, c.env));
        const ParseOutcome outcome = parse(c.args, c.env);
        // Warnings live beside the result and not inside Parsed, so they can be read here although
        // no settings came out.
        EXPECT_EQ(outcome.warnings.size(), c.warned ? 1u : 0u);
        if (c.message.empty()) {
            EXPECT_TRUE(std::holds_alternative<Rejected>(outcome.result));
            continue;
        }
        const auto* fault = std::get_if<MalformedVariable>(&outcome.result);
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->message, c.message);
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // fault must name a place in the runner's own sources and not in this test.
        EXPECT_EQ(std::string_view(fault->where.file).rfind("runner/src/", 0), 0u)
            << fault->where.file;
    }
}

// A program whose build opens the gate takes the unstable options as they are, and still takes
// -Z unstable-options, with or without ALLOW_UNSTABLE; a wrong -Z value is still refused.
TEST(ParseCommandLine, GateOpenedByTheBuild) {
    // Has the same shape as ParsedCase but is parsed with a build that opens the gate, so most
    // cases need neither ALLOW_UNSTABLE nor -Z.
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::function<void(const RunSettings&)> expect;
    };
    const Case accepted[] = {
        {{"--format", "json"},
         {},
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Json); }},
        {{"--format=junit", "--report-time"},
         {},
         [](const RunSettings& s) {
             EXPECT_EQ(s.report_kind, ReportKind::Junit);
             ASSERT_TRUE(s.timing);
             // --report-time measures without enforcing, just as it does when the gate is opened
             // from the command line.
             EXPECT_FALSE(s.timing->enforce_limits);
         }},
        {{"--shuffle", "--shuffle-seed", "7", "--ensure-time", "--fail-fast"},
         {},
         [](const RunSettings& s) {
             EXPECT_TRUE(s.shuffled_order);
             EXPECT_EQ(s.order_seed, 7u);
             ASSERT_TRUE(s.timing);
             EXPECT_TRUE(s.timing->enforce_limits);
             EXPECT_TRUE(s.stop_on_first_failure);
         }},
        // The variables the open gate consults.
        {{},
         {{"TEST_SHUFFLE", "1"}, {"TEST_SHUFFLE_SEED", "9"}},
         [](const RunSettings& s) {
             // Neither -Z nor ALLOW_UNSTABLE is given here: the build's setting alone makes the
             // parser consult the two shuffle variables.
             EXPECT_TRUE(s.shuffled_order);
             EXPECT_EQ(s.order_seed, 9u);
         }},
        {Z, {}, [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Pretty); }},
        {with_gate({"--format", "json"}), GATE,
         [](const RunSettings& s) { EXPECT_EQ(s.report_kind, ReportKind::Json); }},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(describe(c.args, c.env));
        // The parse helper passes no build settings, so the program name is put in front by hand.
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), "adopter_checks");
        const ParseOutcome outcome =
            parse_command_line(argv, Environment::of(c.env), gate_open_build());
        const auto* parsed = std::get_if<Parsed>(&outcome.result);
        ASSERT_NE(parsed, nullptr);
        c.expect(parsed->settings);
    }

    // An open gate makes -Z unnecessary, but its value is still checked when it is given.
    const std::vector<std::string> wrong_value = {"adopter_checks", "-Z", "nonsense"};
    const ParseOutcome refused =
        parse_command_line(wrong_value, Environment::of({}), gate_open_build());
    const auto* rejected = std::get_if<Rejected>(&refused.result);
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->message, "Unrecognized option to `Z`");
}

// One parse gives everything the process acts on: what a run takes from the build and the
// environment is in the settings, and a run needs no second read.
TEST(ParseCommandLine, ReadsEveryVariableTheProcessActsOnOnce) {
    // Three kinds of entries are mixed here: settings for a run, facts about the terminal and the
    // search path, and instructions for this one process. Two values are empty, to show how such a
    // variable is read.
    const Env env = {
        {"TARNWICK_RETRIES", "2"},
        {"TARNWICK_REUSED_WORKERS", "off"},
        {"TARNWICK_HARD_TIME_LIMIT", "1500ms"},
        {"TEST_THREADS", "+3"},
        {"XML_OUTPUT_FILE", "out.xml"},
        {"TARNWICK_JSON_FILE", ""},
        {"TEST_SHARD_STATUS_FILE", "status"},
        {"TEST_PREMATURE_EXIT_FILE", "premature"},
        {"TEST_INVOKE", "some_check"},
        {"TEST_BENCH_BENCHMARKS", "1"},
        {"TEST_NOTICE_FD", "7"},
        {"BACKTRACE", "full"},
        {"MIN_STACK", "65536"},
        {"TERM", "xterm"},
        {"TERMINFO", "/db"},
        {"HOME", ""},
        {"MSYSCON", "mintty.exe"},
        {"PATH", "/opt/bin:"},
    };
    // Retries, worker reuse and the time limit differ from the variables above (5 against 2, on
    // against off, 9000 against 1500 ms), so each result below shows which source was used.
    BuildSettings build;
    build.abort_on_failure = true;
    build.retries = 5;
    build.reused_workers = true;
    build.hard_time_limit_ms = 9000;
    const std::vector<std::string> argv = {"./adopter_checks"};
    const ParseOutcome outcome = parse_command_line(argv, Environment::of(env), build);
    const auto* parsed = std::get_if<Parsed>(&outcome.result);
    ASSERT_NE(parsed, nullptr);
    // An unusable variable would be recorded here while the settings still came out parsed, so
    // this has to be checked apart from the result.
    EXPECT_FALSE(parsed->run_fault);
    const RunSettings& s = parsed->settings;
    EXPECT_TRUE(s.child_process_per_check);
    EXPECT_EQ(s.program_path, "./adopter_checks");
    // The variable wins over the build's 5, and the next line checks that the settings remember
    // where the number came from.
    EXPECT_EQ(s.retries, 2u);
    EXPECT_TRUE(s.retries_from_environment);
    // "off" must override a build that turned reuse on; an unset variable would have left it on.
    EXPECT_FALSE(s.reused_workers);
    EXPECT_EQ(s.hard_time_limit, std::chrono::milliseconds(1500));
    EXPECT_TRUE(s.hard_limit_from_environment);
    // The leading plus of "+3" is accepted, as it is for --test-threads.
    EXPECT_EQ(s.threads_variable, 3u);
    EXPECT_EQ(s.junit_path, "out.xml");
    // TARNWICK_JSON_FILE is set but empty, and that counts as no path.
    EXPECT_EQ(s.json_path, std::nullopt);
    EXPECT_EQ(s.shard_status_file, "status");
    EXPECT_EQ(s.terminal.term, "xterm");
    EXPECT_EQ(s.terminal.terminfo, "/db");
    EXPECT_EQ(s.terminal.terminfo_dirs, std::nullopt);
    // HOME is set but empty and is read as missing, the same result that terminfo_dirs gets for a
    // variable that is not there.
    EXPECT_EQ(s.terminal.home, std::nullopt);
    EXPECT_TRUE(s.terminal.mintty);
    // Kept exactly as found, with the colon at its end.
    EXPECT_EQ(s.search_path, "/opt/bin:");
    // A child is told anew what to run; everything else it inherits as the parse found it.
    ASSERT_NE(s.child_environment, nullptr);
    // A reference into the list that the settings point to, which is why the pointer is checked
    // first.
    const std::vector<std::string>& inherited = *s.child_environment;
    EXPECT_EQ(std::count(inherited.begin(), inherited.end(), "PATH=/opt/bin:"), 1);
    // Three variables are held back, those named in the loop below: 18 go in and 15 come out. The
    // empty ones are passed on like the others, even though the settings treat them as missing.
    EXPECT_EQ(inherited.size(), env.size() - 3);
    for (const std::string& entry : inherited) {
        EXPECT_FALSE(entry.starts_with("TEST_INVOKE=") ||
                     entry.starts_with("TEST_BENCH_BENCHMARKS=") ||
                     entry.starts_with("TEST_NOTICE_FD="))
            << entry;
    }
    // What concerns this process alone is stored in outcome.process and not in the settings.
    EXPECT_EQ(outcome.process.invoked_check, "some_check");
    EXPECT_EQ(outcome.process.notice_fd, 7);
    EXPECT_EQ(outcome.process.premature_exit_file, "premature");
    EXPECT_EQ(outcome.process.min_stack, 65536u);

    // Without the variables, the build decides; a rejected command line still names the
    // premature-exit file, so that the harness learns of its end.
    const ParseOutcome built = parse_command_line(argv, Environment::of({}), build);
    // std::get throws if the result is not Parsed, so a wrong outcome ends the test here. The
    // reference stays valid because built is a named variable that lives to the end of the test.
    const RunSettings& b = std::get<Parsed>(built.result).settings;
    EXPECT_EQ(b.retries, 5u);
    // Must be false even though retries is 5: the flag tells a number from the variable apart from
    // one that the build supplied.
    EXPECT_FALSE(b.retries_from_environment);
    EXPECT_TRUE(b.reused_workers);
    EXPECT_EQ(b.hard_time_limit, std::chrono::milliseconds(9000));
    EXPECT_EQ(b.threads_variable, std::nullopt);
    const ParseOutcome rejected = parse({"--bogus"}, {{"TEST_PREMATURE_EXIT_FILE", "premature"}});
    EXPECT_TRUE(std::holds_alternative<Rejected>(rejected.result));
    EXPECT_EQ(rejected.process.premature_exit_file, "premature");
}

// A value only a run uses that the run cannot use leaves the settings parsed (a listing goes
// on) and stops a run with the first of them in the order the run acts on them.
TEST(ParseCommandLine, RunsOwnVariablesStopOnlyARun) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message_start;  // empty: no fault
    };
    // The first three cases remove the leading fault one at a time, so the next in line shows:
    // time limit, retries, worker reuse. The listing case leaves only TEST_THREADS faulty, and its
    // blank before the 2 is enough to refuse it.
    const Case cases[] = {
        {{},
         {{"TARNWICK_HARD_TIME_LIMIT", "soon"},
          {"TARNWICK_RETRIES", "many"},
          {"TARNWICK_REUSED_WORKERS", "flase"},
          {"TEST_THREADS", "0"}},
         "invalid value \"soon\" for TARNWICK_HARD_TIME_LIMIT: expected "},
        {{},
         {{"TARNWICK_RETRIES", "many"},
          {"TARNWICK_REUSED_WORKERS", "flase"},
          {"TEST_THREADS", "0"}},
         "invalid value \"many\" for TARNWICK_RETRIES: expected "},
        {{},
         {{"TARNWICK_REUSED_WORKERS", "flase"}, {"TEST_THREADS", "0"}},
         "invalid value \"flase\" for TARNWICK_REUSED_WORKERS: expected "},
        {{"--list"},
         {{"TEST_THREADS", " 2"}},
         "TEST_THREADS is ` 2`, should be a positive integer."},
        // With --test-threads given, TEST_THREADS is never read.
        {{"--test-threads", "2"}, {{"TEST_THREADS", "0"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args, c.env));
        const ParseOutcome outcome = parse(c.args, c.env);
        const auto* parsed = std::get_if<Parsed>(&outcome.result);
        // The fault does not turn the result into MalformedVariable: the settings are there, which
        // is what lets a listing go on.
        ASSERT_NE(parsed, nullptr);
        if (c.message_start.empty()) {
            EXPECT_FALSE(parsed->run_fault);
            // Although TEST_THREADS is set to the unusable "0", it leaves neither a value nor a
            // fault behind.
            EXPECT_EQ(parsed->settings.threads_variable, std::nullopt);
            continue;
        }
        ASSERT_TRUE(parsed->run_fault);
        // Only the start of the message is compared; the wording of what was expected is left open
        // here.
        EXPECT_EQ(parsed->run_fault->message.rfind(c.message_start, 0), 0u)
            << parsed->run_fault->message;
    }
}

// A harness's name filter is read as it stands, and only when the variable is set.
TEST(ParseCommandLine, HarnessFilterComesFromTheEnvironment) {
    // An empty value is kept as an empty filter and does not count as unset, unlike the empty HOME
    // in the test above.
    const std::pair<Env, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{"TESTBRIDGE_TEST_ONLY", "noise"}}, "noise"},
        {{{"TESTBRIDGE_TEST_ONLY", ""}}, ""},
        // Not valid UTF-8, so not set.
        {{{"TESTBRIDGE_TEST_ONLY", "\xff"}}, std::nullopt},
    };
    for (const auto& [env, expected] : cases) {
        SCOPED_TRACE(describe({}, env));
        // A name filter is given on the command line as well, so the checks below show that the
        // two are stored apart and neither replaces the other.
        const ParseOutcome outcome = parse({"--exact", "other"}, env);
        const auto* parsed = std::get_if<Parsed>(&outcome.result);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->settings.harness_filter, expected);
        EXPECT_EQ(parsed->settings.name_filters, std::vector<std::string>{"other"});
    }
}

// A row that records nothing would accept its option and crash the parse.
TEST(ParseCommandLine, EveryRowRecordsItsOccurrences) {
    // Goes over the table itself, so a newly added option is covered without a change here.
    for (const tarnwick::runner::OptionRow& row : tarnwick::runner::OPTION_TABLE) {
        EXPECT_NE(row.record, nullptr) << row.primary_name();
    }
}

// Covers parse_decimal_u64, which returns a number or the reason for refusing, and decimal_u64,
// which gives an empty optional for any refusal.
TEST(NumberRule, ReadsUnsignedDecimalsAndNamesTheFirstProblem) {
    struct Case {
        std::string text;
        std::variant<std::uint64_t, NumberError> expected;
    };
    // One leading plus and any run of zeros are accepted, but a minus is refused even in "-0". A
    // lone "+" is an invalid digit and not an empty text. The text is read from the left and the
    // first problem counts: the row of nines overflows before its x is reached, while an x in
    // front is met before any digit.
    const Case cases[] = {
        {"0", 0u},
        {"+4", 4u},
        {"+007", 7u},
        {"000000000000000000000000001", 1u},
        {"18446744073709551615", UINT64_MAX},
        {"", NumberError::Empty},
        {"+", NumberError::InvalidDigit},
        {"-", NumberError::InvalidDigit},
        {"-1", NumberError::InvalidDigit},
        {"-0", NumberError::InvalidDigit},
        {"++1", NumberError::InvalidDigit},
        {" 1", NumberError::InvalidDigit},
        {"1 ", NumberError::InvalidDigit},
        {"1_000", NumberError::InvalidDigit},
        {"\xD9\xA3", NumberError::InvalidDigit},  // ARABIC-INDIC DIGIT THREE is not a digit here
        {"18446744073709551616", NumberError::TooLarge},
        {"99999999999999999999x", NumberError::TooLarge},
        {"x99999999999999999999", NumberError::InvalidDigit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(parse_decimal_u64(c.text), c.expected);
        // Readers that need no reason (counts from the environment and control-group files)
        // get the number or nothing.
        const auto* number = std::get_if<std::uint64_t>(&c.expected);
        // Both branches become an optional, so an expected error is compared with an empty result
        // and an expected 0 with an optional that holds 0.
        EXPECT_EQ(decimal_u64(c.text), number ? std::optional(*number) : std::nullopt);
    }
    // These are the reasons that stand in parentheses in the rejections of --test-threads and
    // --shuffle-seed, so changing a text here changes those messages too.
    EXPECT_EQ(reason_text(NumberError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(reason_text(NumberError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(reason_text(NumberError::TooLarge), "number too large to fit in target type");
}

}  // namespace
}  // namespace tarnwick::runner
