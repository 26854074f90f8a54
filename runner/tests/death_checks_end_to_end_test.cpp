// Checks that must end their process: each runs in a child process of its own, in a program that
// runs its checks in process and in one that isolates every check, and passes only when the child
// ends as it must; otherwise the reason says what happened and what was expected.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;

// The parameter is the name of a fixture program, which the test body hands to program_path. Both
// instances are held to the same expectations, so a result that differs between the two modes
// fails only the instance for the mode that differs.
class DeathChecks : public testing::TestWithParam<const char*> {};

TEST_P(DeathChecks, PassOnlyWhenTheChildEndsAsExpectedAndSayWhatHappenedOtherwise) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    // With four test threads the checks may finish in any order, so the assertions below look for
    // each line on its own and never compare the output as a whole.
    const auto r = run_program(program_path(GetParam()), {"--test-threads", "4"});
    // The fixture holds checks that are meant to fail, so 101 is the correct outcome here and an
    // exit code of 0 would mean those failures went unnoticed.
    EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
    const std::string out = normalize(r.out);
    // Six entries are ok, one is ignored and six are FAILED, the same counts the summary assertion
    // at the end expects. A check added to the fixtures changes both places.
    const std::vector<std::pair<std::string, std::string>> results = {
        {"exits_with_three", "ok"},
        {"exits_with_seven", "ok"},
        {"is_terminated", "ok"},
        {"aborts", "ok"},
        {"exits_with::0", "ok"},
        {"runs_in_the_program", "ok"},
        {"ignored_death", "ignored"},
        {"exits_with_four_not_three", "FAILED"},
        {"exits_with_zero_not_nonzero", "FAILED"},
        {"is_terminated_not_aborts", "FAILED"},
        {"returns_not_faults", "FAILED"},
        {"fails_an_assertion_not_exits", "FAILED"},
        {"exits_with::1", "FAILED"},
    };
    for (const auto& [name, result] : results) {
        // The newlines at both ends make the match cover a whole line, for example "\ntest aborts
        // ... ok\n", so a longer name or extra text after the result does not count. Some output
        // must therefore come before the first result line.
        std::string line = "\ntest ";
        line.append(name).append(" ... ").append(result).append("\n");
        EXPECT_NE(out.find(line), std::string::npos) << name << "\n" << out;
    }
    // Each reason is searched for in the whole output and is not tied to the check that printed
    // it; the differing numbers tell most of them apart. On Linux, signal 6 is SIGABRT, 11 is
    // SIGSEGV and 15 is SIGTERM.
    for (const char* reason : {
             "note: child process exited with status 4, expected exit status 3\n",
             "note: child process exited with status 0, expected a non-zero exit status\n",
             "note: child process exited with signal 15, expected signal 6\n",
             "note: the check returned normally, expected signal 11\n",
             "no landblock\n",
             "note: child process exited with signal 6, expected exit status 3\n",
             "case: 6\n",
             "note: child process exited with status 6, expected exit status 5\n",
         }) {
        EXPECT_NE(out.find(reason), std::string::npos) << reason << out;
    }
    // The totals catch what the table cannot: a check that ran without being listed there would
    // still change these counts.
    EXPECT_NE(out.find("test result: FAILED. 6 passed; 6 failed; 1 ignored;"), std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(BothModes, DeathChecks,
                         testing::Values("fixture_death_checks", "fixture_death_checks_isolated"));

TEST(DeathChecksInProcess, LeaveTheProgramRunningAndTheirResultsInEveryFormat) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    test_support::RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    // One passing and one failing check are selected by exact name, so a single run shows both
    // events and still exits with 101.
    const auto json = run_program(program_path("fixture_death_checks"),
                                  {"--format", "json", "-Z", "unstable-options", "--exact",
                                   "exits_with_three", "returns_not_faults"},
                                  unstable);
    EXPECT_EQ(json.exit_code, 101);
    // The pattern stops right after the event value, which leaves room for further fields in the
    // same object.
    EXPECT_NE(json.out.find("{ \"type\": \"test\", \"name\": \"exits_with_three\", \"event\": "
                            "\"ok\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"name\": \"returns_not_faults\", \"event\": \"failed\""),
              std::string::npos)
        << json.out;
    const auto junit = run_program(program_path("fixture_death_checks"),
                                   {"--format", "junit", "-Z", "unstable-options", "--exact",
                                    "is_terminated", "is_terminated_not_aborts"},
                                   unstable);
    EXPECT_EQ(junit.exit_code, 101);
    // The self-closing element shows that a passing check carries no failure child. The time is
    // matched literally, so it has to be reported as 0.
    EXPECT_NE(junit.out.find("<testcase classname=\"program\" name=\"is_terminated\" time=\"0\"/>"),
              std::string::npos)
        << junit.out;
    // The failure message is the same reason the plain output gives, here without its "note: "
    // prefix.
    EXPECT_NE(
        junit.out.find("name=\"is_terminated_not_aborts\" time=\"0\"><failure message=\"child "
                       "process exited with signal 15, expected signal 6\" type=\"assert\""),
        std::string::npos)
        << junit.out;
}

TEST(DeathChecksInProcess, AtTheHardLimitAreStoppedAsEveryChildIsAndTheRunGoesOn) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    test_support::RunOptions limited;
    // The same 300ms is spelled out in the note expected below, so the two must change together.
    limited.env["TARNWICK_HARD_TIME_LIMIT"] = "300ms";
    // With one thread, the second check can run only once the hanging one has been stopped, which
    // proves the run goes on; with two, they may overlap, and the results must be the same.
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        const auto r = run_program(
            program_path("fixture_hanging_death_check"),
            {"--test-threads", threads, "--exact", "a_hangs_instead_of_exiting", "b_runs_after_it"},
            limited);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_NE(r.out.find("test a_hangs_instead_of_exiting ... FAILED\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("note: ended at its hard time limit of 300ms\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("test b_runs_after_it ... ok\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
            << r.out;
    }
}

}  // namespace
