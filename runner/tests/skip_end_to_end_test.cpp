// Checks that skip themselves at run time: ignored with their reason in every report, in process
// and in child processes, unless an expectation failed first.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

// `--exact` leads the list, so the names after it select whole names and nothing that merely
// contains them. The order here does not matter to the report: `passes` stands last here and first
// in the expected output.
const std::vector<std::string> SKIPPING = {"--exact",
                                           "skips_with_a_reason",
                                           "skips_with_a_rendered_reason",
                                           "skips_without_a_reason",
                                           "skips_inside_a_throw_assertion",
                                           "skips_on_a_started_thread",
                                           "passes"};

// `args` is taken by value and returned extended, so the shared constant lists stay as they are.
// `with({"-q"}, two)` gives `-q`, `--exact` and the two names, in that order.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The file is removed before its text reaches an expectation, so a failing comparison leaves no
// scratch file behind.
std::string read_and_remove(const std::string& path) {
    std::string text = test_support::read_file(path);
    std::filesystem::remove(path);
    return text;
}

// The same name gives the same path on each call, which lets a test ask for `checks.xml` once to
// set the variable and again to read the file.
std::string scratch_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("skip_end_to_end_" + name)).string();
}

TEST(SkipEndToEnd, TheDefaultReportShowsEachSkipWithItsReasonAndTheRunPasses) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    // In process, and in a child process of its own per check.
    for (const char* program : {"fixture_skip_checks", "fixture_isolated_skip_checks"}) {
        SCOPED_TRACE(program);
        // One test thread keeps the result lines in a fixed order, which the comparison of the
        // whole output below depends on.
        const RunResult r =
            run_program(program_path(program), with({"--test-threads", "1"}, SKIPPING));
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        // The 6 selected checks split into 1 passed and 5 ignored, and the 1 filtered out makes
        // seven in the program. A check added to the fixture therefore changes this text.
        EXPECT_EQ(normalize(r.out),
                  "\nrunning 6 tests\n"
                  "test passes ... ok\n"
                  "test skips_inside_a_throw_assertion ... ignored, inside\n"
                  "test skips_on_a_started_thread ... ignored, from a thread\n"
                  "test skips_with_a_reason ... ignored, no GPU on this machine\n"
                  "test skips_with_a_rendered_reason ... ignored, needs 4 cores, has 2\n"
                  "test skips_without_a_reason ... ignored\n"
                  "\ntest result: ok. 1 passed; 0 failed; 5 ignored; 0 measured; 1 filtered out; "
                  "finished in N.NNs\n\n");
    }
}

TEST(SkipEndToEnd, AnExpectationThatFailedBeforeTheSkipStillFailsTheCheck) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    for (const char* program : {"fixture_skip_checks", "fixture_isolated_skip_checks"}) {
        SCOPED_TRACE(program);
        const RunResult r =
            run_program(program_path(program), {"--exact", "skips_after_a_failed_expectation"});
        EXPECT_EQ(r.exit_code, 101);
        // The skip comes after the failure in this check, and the failure has to win: the status
        // is FAILED and not ignored.
        EXPECT_NE(r.out.find("test skips_after_a_failed_expectation ... FAILED\n"),
                  std::string::npos)
            << r.out;
        // The values of the failed expectation must still be reported, although the check went on
        // to skip itself.
        EXPECT_NE(r.out.find("assertion `left == right` failed\n  left: 1\n right: 2\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST(SkipEndToEnd, TerseJsonJunitAndTheLogShowTheSkipAsAnIgnoredCheck) {
    // One check gives a reason and the other none, so each format below is tried with both forms.
    const std::vector<std::string> two = {"--exact", "skips_with_a_reason",
                                          "skips_without_a_reason"};
    const std::string program = program_path("fixture_skip_checks");
    // Set for the two runs that pass `-Zunstable-options`; the terse run and the run that writes
    // files do without it.
    RunOptions gate;
    gate.env["ALLOW_UNSTABLE"] = "1";

    const RunResult terse = run_program(program, with({"-q"}, two));
    EXPECT_EQ(terse.exit_code, 0);
    // Terse output has one letter per check, so two ignored checks give `ii`. The line breaks on
    // both sides make sure that nothing else is on that line.
    EXPECT_NE(terse.out.find("\nii\ntest result: ok. 0 passed; 0 failed; 2 ignored;"),
              std::string::npos)
        << terse.out;

    const RunResult json = run_program(
        program, with({"-Zunstable-options", "--format", "json", "--test-threads", "1"}, two),
        gate);
    EXPECT_EQ(json.exit_code, 0);
    // What the check printed before it skipped is kept as `stdout`, apart from the reason in
    // `message`.
    EXPECT_NE(json.out.find("{ \"type\": \"test\", \"name\": \"skips_with_a_reason\", \"event\": "
                            "\"ignored\", \"stdout\": \"looked for a GPU\\n\", \"message\": \"no "
                            "GPU on this machine\" }\n"),
              std::string::npos)
        << json.out;
    // Without a reason the `message` key is left out altogether rather than written with an empty
    // value; the closing brace right after the event pins that.
    EXPECT_NE(json.out.find("{ \"type\": \"test\", \"name\": \"skips_without_a_reason\", "
                            "\"event\": \"ignored\" }\n"),
              std::string::npos)
        << json.out;

    // The document on standard output keeps its form: the skips only in the skipped count.
    const RunResult junit =
        run_program(program, with({"-Zunstable-options", "--format", "junit"}, two), gate);
    EXPECT_EQ(junit.exit_code, 0);
    EXPECT_NE(junit.out.find("failures=\"0\" tests=\"2\" skipped=\"2\" ><system-out/>"),
              std::string::npos)
        << junit.out;

    // A single run writes both the XML file and the log, so the two are compared for the same
    // results.
    RunOptions files;
    files.env["XML_OUTPUT_FILE"] = scratch_path("checks.xml");
    const std::string log = scratch_path("checks.log");
    const RunResult filed =
        run_program(program, with({"--test-threads", "1", "--logfile", log}, two), files);
    EXPECT_EQ(filed.exit_code, 0);
    const std::string document = read_and_remove(scratch_path("checks.xml"));
    // The search stops at the opening quote of `time`, because the measured value differs from run
    // to run.
    EXPECT_NE(document.find("<testcase name=\"skips_with_a_reason\" classname=\"program\" time=\""),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<skipped message=\"no GPU on this machine\"/></testcase>"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<skipped/></testcase>"), std::string::npos) << document;
    // The log is compared whole, which needs the single test thread for its order. The reason
    // comes between the status and the name, and without one the colon goes too.
    EXPECT_EQ(
        read_and_remove(log),
        "ignored: no GPU on this machine skips_with_a_reason\nignored skips_without_a_reason\n");
}

// The failure has to come before any listing is written: standard output stays empty although
// `--list` is given, and the exit code is that of a failed run.
TEST(SkipEndToEnd, ASkipOutsideAnyCheckIsAFailureOfTheProgram) {
    const RunResult r = run_program(program_path("fixture_skip_checks"), {"outside", "--list"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    // The place 43:9 is spelled out here, so moving that line of the fixture means changing this
    // text as well.
    EXPECT_NE(normalize(r.err).find(
                  "\nthread 'main' (TID) panicked at runner/tests/fixtures/skip_checks.cpp:43:9:\n"
                  "`TARNWICK_SKIP` skips a check, and no check runs on this thread: \"not in a "
                  "check\"\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
