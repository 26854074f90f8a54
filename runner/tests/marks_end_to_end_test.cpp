// Checks with marks of their own: retries and a hard time limit that override the program's for
// one check and yield to the run's variables, checks that run with no other running or never
// beside their group (over many runs, in process and in child processes), and the marks in the
// JSON listing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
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

// A retries mark of 2, as the JSON listing below shows it, allows a first run and two more, which
// is just enough for a check that passes on its third.
TEST(RetriesMark, RunsOneCheckAgainAndYieldsToTheRunsVariable) {
    const auto marked = run_program(program_path("fixture_marked_checks"),
                                    {"--exact", "flaky_until_third_run", "never_passes"});
    EXPECT_EQ(marked.exit_code, 101);
    const std::string out = normalize(marked.out);
    EXPECT_NE(out.find("test flaky_until_third_run ... ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test never_passes ... FAILED\n"), std::string::npos) << out;
    // The flaky check counts as passed and is counted once more as flaky. The program holds 19
    // checks: the 2 selected and the 17 filtered out.
    EXPECT_NE(out.find("1 passed; 1 failed; 0 ignored; 0 measured; 17 filtered out; 1 flaky;"),
              std::string::npos)
        << out;

    // 0 in the run's variable beats the mark, so the check gets its first run alone and fails.
    RunOptions no_retries;
    no_retries.env["TARNWICK_RETRIES"] = "0";
    const auto overridden = run_program(program_path("fixture_marked_checks"),
                                        {"--exact", "flaky_until_third_run"}, no_retries);
    EXPECT_EQ(overridden.exit_code, 101);
    EXPECT_NE(overridden.out.find("test flaky_until_third_run ... FAILED\n"), std::string::npos)
        << overridden.out;
}

TEST(TimeLimitMark, EndsTheCheckAtItsOwnLimitInBothModesUnlessTheRunSetsOne) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    for (const char* program : {"fixture_marked_checks", "fixture_marked_checks_isolated"}) {
        const auto r = run_program(program_path(program), {"--exact", "hangs"});
        EXPECT_EQ(r.exit_code, 101) << program;
        EXPECT_NE(r.out.find("test hangs ... FAILED\n"), std::string::npos) << program << r.out;
        // The two modes need not write the note to the same stream, so both are searched.
        EXPECT_NE((r.out + r.err).find("ended at its hard time limit of 300ms"), std::string::npos)
            << program << r.out << r.err;
    }
    // 600ms is longer than the mark's 300ms on purpose: if the shorter of the two won, the message
    // would still say 300ms.
    RunOptions longer;
    longer.env["TARNWICK_HARD_TIME_LIMIT"] = "600ms";
    const auto r =
        run_program(program_path("fixture_marked_checks_isolated"), {"--exact", "hangs"}, longer);
    EXPECT_NE((r.out + r.err).find("ended at its hard time limit of 600ms"), std::string::npos)
        << r.out << r.err;
}

TEST(TimeLimitMark, AHungCheckLeftAtItsOwnLimitKeepsWhatItSharesAndMainGoesOn) {
    // Bounds the whole program from outside, so a main that never gets control back shows up as
    // timed_out and does not hang the suite.
    RunOptions bounded;
    bounded.time_limit = std::chrono::milliseconds(10'000);
    const auto r = run_program(program_path("fixture_own_main_own_limit"), {}, bounded);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    // The run itself ends with 101, which the program's own main prints below; it then returns 0.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("test hangs_past_its_limit ... FAILED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main goes on: status 101\n"), std::string::npos) << r.out;
    // The hung check still holds it.
    EXPECT_EQ(r.out.find("shared world destroyed"), std::string::npos) << r.out;
}

// One line of the trail: what kind of check ran, and when it began and ended. The values are
// compared with each other, so they must come from one clock.
struct Interval {
    std::string what;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Reading stops at the first entry that is not a word and two integers. A missing file gives an
// empty list, which the caller's count of 16 catches.
std::vector<Interval> read_trail(const std::string& path) {
    std::ifstream in(path);
    std::vector<Interval> intervals;
    Interval one;
    while (in >> one.what >> one.start >> one.end) {
        intervals.push_back(one);
    }
    return intervals;
}

// Touching ends do not overlap: 1 to 5 and 5 to 9 fail the test 5 < 5. A check may therefore start
// at the very instant another ends.
bool overlap(const Interval& a, const Interval& b) {
    return a.start < b.end && b.start < a.end;
}

// Exclusive checks overlap no other check, checks of one group none of their group, while
// plain checks still run beside each other and beside the group's.
void expect_apart_over_runs(const std::string& program, int runs) {
    // Named for this process too: suites of other checkouts may run the same test at once.
    const std::string trail =
        std::string(testing::TempDir()) + "/" + program + "." + std::to_string(getpid()) + ".marks";
    bool plain_overlapped = false;
    for (int run = 0; run < runs; ++run) {
        // The count of 16 below is for one run, so no entries of an earlier one may remain.
        std::remove(trail.c_str());
        RunOptions options;
        options.env["MARK_TRAIL"] = trail;
        // The three skipped names leave out the checks that hang, fail or need retries, so the run
        // must end with 0. Of the 19 checks 16 remain, each with one interval.
        const auto r = run_program(
            program_path(program),
            {"--test-threads", "8", "--skip", "hangs", "--skip", "never_passes", "--skip", "flaky"},
            options);
        ASSERT_EQ(r.exit_code, 0) << program << r.out << r.err;
        const std::vector<Interval> intervals = read_trail(trail);
        // Comes before the pairs are compared, since an interval missing from the trail could hide
        // an overlap.
        ASSERT_EQ(intervals.size(), 16U) << program;
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            // Starting at i + 1 visits each pair once, which is why both a and b are tested for
            // "exclusive" below.
            for (std::size_t j = i + 1; j < intervals.size(); ++j) {
                const Interval& a = intervals[i];
                const Interval& b = intervals[j];
                if (!overlap(a, b)) {
                    continue;
                }
                EXPECT_NE(a.what, "exclusive") << program << " run " << run << ": with " << b.what;
                EXPECT_NE(b.what, "exclusive") << program << " run " << run << ": with " << a.what;
                EXPECT_FALSE(a.what == "database" && b.what == "database")
                    << program << " run " << run;
                // One overlap of plain checks in any of the runs is enough. Without it a runner
                // that ran everything one after another would satisfy the other expectations.
                plain_overlapped = plain_overlapped || (a.what == "plain" && b.what == "plain");
            }
        }
    }
    std::remove(trail.c_str());
    EXPECT_TRUE(plain_overlapped) << program << ": the plain checks never ran at once";
}

TEST(ApartMarks, ExclusiveChecksAndGroupsNeverOverlapInProcess) {
    expect_apart_over_runs("fixture_marked_checks", 50);
}

TEST(ApartMarks, ExclusiveChecksAndGroupsNeverOverlapAsChildren) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    expect_apart_over_runs("fixture_marked_checks_isolated", 10);
}

TEST(Marks, ShowInTheJsonListing) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    const auto r = run_program(
        program_path("fixture_marked_checks"),
        {"--list", "--format", "json", "-Z", "unstable-options", "--exact", "hangs",
         "binds_port_8080", "uses_the_database::0", "flaky_until_third_run", "plain::0"},
        unstable);
    EXPECT_EQ(r.exit_code, 0);
    // Most pieces run from the field before the mark to the closing brace, which proves that the
    // mark is there and that no other field follows it.
    for (const char* field :
         {"\"end_col\": 31, \"exclusive\": true }", "\"end_col\": 37, \"retries\": 2 }",
          "\"end_col\": 21, \"time_limit\": \"300ms\" }",
          "\"case\": \"1\", \"exclusive_group\": \"database\" }", "\"name\": \"plain::0\""}) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    }
    // A check with no marks carries none of their fields.
    EXPECT_NE(r.out.find("\"case\": \"0\" }"), std::string::npos) << r.out;
}

}  // namespace
