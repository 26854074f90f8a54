// The command line as a user meets it: the real program, its streams and its exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/help.hpp"
#include "cli/option_table.hpp"
#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::RunOptions;
using test_support::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

const std::string PROGRAM = test_support::program_path("diag_fellmoor");

// Listed in the order in which a run with one worker reports them, since two tests below build
// their whole expected output from this array. The count must agree with the "running 4 tests"
// headings.
const char* const NAMES[] = {
    "generated_scenery_identity_stable_id_is_canonical_and_unique",
    "public_constants_have_expected_values",
    "public_noise_helpers_callable",
    "public_types_construct_and_compare",
};

// Sets nothing but the environment. Tests that need another working directory or another target
// for stdout fill in their own RunOptions and call run_program directly.
RunResult run(const std::vector<std::string>& args, const Env& env = {}) {
    RunOptions options;
    options.env = env;
    return test_support::run_program(PROGRAM, args, options);
}

TEST(CommandLineEndToEnd, RejectionIsOneErrorLineAndStatus101) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message;
    };
    // Rows with two problems pin which one is reported: an unknown option wins over --help, a zero
    // thread count over a bad colour, and a bad colour over a bad format. The --format json row
    // sets ALLOW_UNSTABLE but gives no -Z, which is not enough to open the gate.
    const Case cases[] = {
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-Z", "unstable-options", "--format", "json"},
         {},
         "the option `Z` is only accepted on the nightly compiler"},
        {{"--format", "json"},
         {{"ALLOW_UNSTABLE", "1"}},
         "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {{"--color", "bad", "--format", "bad"},
         {},
         "argument for --color must be auto, always, or never (was bad)"},
        {{"--test-threads", "0", "--color", "bad"},
         {},
         "argument for --test-threads must not be 0"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        // The deprecation warning belongs to a successful parse only.
        {{"--logfile", "x", "--ignored", "--include-ignored"},
         {},
         "the options --include-ignored and --ignored are mutually exclusive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args, c.env);
        // A run with failed checks ends with 101 too, so the status alone does not identify a
        // rejection; the error line and the empty stdout do.
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.err, "error: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLineEndToEnd, HelpNamesTheProgramAsStarted) {
    RunOptions options;
    // The relative name below resolves only from the directory that holds the program, so the
    // child is started there.
    options.cwd = test_support::program_path("");
    const RunResult relative = test_support::run_program("./diag_fellmoor", {"-qh"}, options);
    EXPECT_EQ(relative.exit_code, 0);
    // The expected text comes from the same renderer and table that are linked into this test, so
    // this checks the name passed in and the stream used, not the wording.
    EXPECT_EQ(relative.out,
              tarnwick::runner::render_help("./diag_fellmoor", tarnwick::runner::OPTION_TABLE));
    EXPECT_EQ(relative.err, "");

    // "xml" is not a valid format, yet the help is still printed with status 0, because option
    // values are not looked at once help is asked for.
    const RunResult absolute = run({"--format=xml", "--help"});
    EXPECT_EQ(absolute.exit_code, 0);
    EXPECT_EQ(absolute.out, tarnwick::runner::render_help(PROGRAM, tarnwick::runner::OPTION_TABLE));
    // The one literal check on the help text: it must open with the full path the program was
    // started by.
    EXPECT_EQ(absolute.out.rfind("Usage: " + PROGRAM + " [OPTIONS] [FILTERS...]\n", 0), 0u);
}

TEST(CommandLineEndToEnd, HelpThatCannotBeWrittenIsNotASuccess) {
    RunOptions options;
    // On Linux every write to /dev/full fails with "no space left on device", error 28. The
    // program can report that only if it checks its output before it exits.
    options.stdout_path = "/dev/full";
    const RunResult r = test_support::run_program(PROGRAM, {"--help"}, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err,
              "error: io error when printing help: Os { code: 28, kind: StorageFull, message: "
              "\"No space left on device\" }\n");
}

TEST(CommandLineEndToEnd, LogfileWarningLeavesTheLineOpen) {
    const std::string log = testing::TempDir() + "cli_end_to_end_logfile.log";
    // The filter is a part of a name and matches one of the four checks, which is why the log
    // holds exactly one line.
    const RunResult r = run({"--logfile", log, "public_noise"});
    EXPECT_EQ(r.exit_code, 0);
    // The warning has no line break at its end, so whatever is written to stderr next continues on
    // the same line unless it starts with its own break.
    EXPECT_EQ(r.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(test_support::read_file(log), "ok public_noise_helpers_callable\n");
}

TEST(CommandLineEndToEnd, ReportTimeAnnotatesEveryCheck) {
    // One worker keeps the results in the order of NAMES, so the output can be compared as a
    // whole.
    const RunResult r = run({"-Z", "unstable-options", "--report-time", "--test-threads", "1"},
                            {{"ALLOW_UNSTABLE", "1"}});
    std::string expected = "\nrunning 4 tests\n";
    for (const char* name : NAMES) {
        expected += std::string("test ") + name + " ... ok <N.NNNs>\n";
    }
    expected +=
        "\ntest result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
        "finished in N.NNs\n\n";
    // Measured times differ from run to run. normalize() turns them into the N.NN patterns, which
    // still show three decimals for a check and two for the whole run.
    EXPECT_EQ(test_support::normalize(r.out), expected);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLineEndToEnd, EnsureTimeFailsChecksOverTheCriticalTime) {
    // "0,0" sets both the warning and the critical time to 0 ms, so checks that pass in the test
    // above now fail on time alone. The empty ALLOW_UNSTABLE still counts as set.
    const RunResult r = run({"-Z", "unstable-options", "--ensure-time", "--test-threads", "1"},
                            {{"ALLOW_UNSTABLE", ""}, {"TEST_TIME_INTEGRATION", "0,0"}});
    std::string expected = "\nrunning 4 tests\n";
    for (const char* name : NAMES) {
        expected += std::string("test ") + name + " ... FAILED (time limit exceeded) <N.NNNs>\n";
    }
    // No check printed anything, so the section has no output blocks between its headings.
    expected += "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n";
    // The names appear a second time here, indented by four spaces, in the closing list of
    // failures.
    for (const char* name : NAMES) {
        expected += std::string("    ") + name + "\n";
    }
    expected +=
        "\ntest result: FAILED. 0 passed; 4 failed; 0 ignored; 0 measured; 0 filtered out; "
        "finished in N.NNs\n\n";
    EXPECT_EQ(test_support::normalize(r.out), expected);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLineEndToEnd, MalformedVariablesStopBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string message;
    };
    // The first row asks only for a list, yet the thresholds are read during the parse and stop it
    // first. In the second, "1, 2" is split at the comma and the space stays with the number,
    // hence the two spaces before 2 in the message.
    const Case cases[] = {
        {{"-Z", "unstable-options", "--report-time", "--list"},
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_TIME_UNIT", "5"}},
         "Duration variable TEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
         "got 5"},
        {{"-Z", "unstable-options", "--ensure-time"},
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_TIME_DOCTEST", "1, 2"}},
         "Duration value in variable TEST_TIME_DOCTEST is expected to be a number, but got  2"},
        {{"-Z", "unstable-options"},
         {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHUFFLE_SEED", "-3"}},
         "TEST_SHUFFLE_SEED is `-3`, should be a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = run(c.args, c.env);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        const std::string err = test_support::normalize(r.err);
        // The text starts with a line break of its own. Only the directory of the source location
        // is pinned, so code there can move without breaking the test.
        EXPECT_EQ(err.rfind("\nthread 'main' (TID) panicked at runner/src/", 0), 0u) << err;
        EXPECT_NE(err.find(":\n" + c.message + "\n"), std::string::npos) << err;
    }
    // The deprecation warning comes before a malformed split of a sharded run, which is read
    // once the command line stands.
    const std::string log = testing::TempDir() + "cli_e2e_shard.log";
    // The warning leaves its line open, and the line break that starts the failure text closes it.
    // That is why exactly one break stands between the two in the expected prefix.
    const RunResult warned = run({"--logfile", log}, {{"TEST_TOTAL_SHARDS", "x"}});
    EXPECT_EQ(warned.exit_code, 101);
    EXPECT_EQ(test_support::normalize(warned.err)
                  .rfind("warning: `--logfile` is deprecated\nthread 'main' (TID) panicked at ", 0),
              0u)
        << warned.err;
    // Without the timing options the threshold variables are never read.
    const RunResult unread = run({"--list"}, {{"TEST_TIME_UNIT", "5"}});
    EXPECT_EQ(unread.exit_code, 0);
    EXPECT_EQ(unread.err, "");
}

TEST(CommandLineEndToEnd, ShuffleSeedReachesTheRun) {
    // The seed is read as a number and printed back as one, so "+1" appears as 1. A seed without
    // --shuffle is enough to get the shuffle heading.
    const RunResult r = run({"-Zunstable-options", "--shuffle-seed=+1"}, {{"ALLOW_UNSTABLE", "1"}});
    // Only the heading is compared, because the order of the lines after it depends on the seed.
    EXPECT_EQ(r.out.rfind("\nrunning 4 tests (shuffle seed: 1)\n", 0), 0u) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
