// Approximate comparisons, matchers and message matching in a whole program: each failed one
// writes its notice into the check's output, the expectations go on, and a bad argument fails
// only its check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::block_of;
using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunResult;

using test_support::HINT;

RunResult run_checks(const std::vector<std::string>& args) {
    return run_program(program_path("fixture_match_checks"), args, {});
}

// Expects text that went through normalize, where TID stands in place of the thread's id. The line
// and column are positions in the fixture's source, so moving code there changes the numbers
// passed in.
std::string header(const std::string& thread, int line, int column) {
    return "\nthread '" + thread +
           "' (TID) panicked at runner/tests/fixtures/match_checks.cpp:" + std::to_string(line) +
           ":" + std::to_string(column) + ":\n";
}

TEST(MatchEndToEnd, ThreeFailedExpectationsWriteTheirNoticesInOrderAndTheCheckGoesOn) {
    const RunResult r = run_checks({"--exact", "three_expectations_fail"});
    EXPECT_EQ(r.exit_code, 101);
    const std::string check = "three_expectations_fail";
    // Compares the whole block, so an extra notice or a changed order fails too. The hint follows
    // the first notice alone, and the fixture's last line shows that it ran past all three
    // expectations.
    EXPECT_EQ(normalize(block_of(r.out, check)),
              header(check, 29, 5) +
                  "assertion `|left - right| <= tolerance` failed: cell 3\n"
                  "      left: 12.53\n     right: 12.5\n tolerance: 0.01\n"
                  "difference: 0.02999999999999936\n" +
                  HINT + header(check, 30, 5) +
                  "assertion `value matches` failed\n   value: [4, 5]\n"
                  "expected: has elements [4, 6]\n     why: element 1 is 5, not 6\n" +
                  header(check, 31, 5) +
                  "assertion `bake(-2) throws std::out_of_range with a matching message` failed\n"
                  "  thrown: std::out_of_range(\"cell -2 is outside the landblock\")\n"
                  "expected: contains \"inside\"\n"
                  "went on to the end\n");
    EXPECT_NE(r.out.find("test three_expectations_fail ... FAILED\n"), std::string::npos) << r.out;
}

TEST(MatchEndToEnd, BadArgumentsFailTheirCheckAndTheRunGoesOn) {
    // No names are given, so all four checks run. Two pass, one of them because it is marked as
    // having to fail and does.
    const RunResult r = run_checks({"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line :
         {"test bad_arguments_fail_the_check ... FAILED\n", "test everything_holds ... ok\n",
          "test judged_by_the_tolerance - should panic ... ok\n",
          "test three_expectations_fail ... FAILED\n",
          "test result: FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // Both notices stand in one block, from two neighbouring lines of the fixture: the first bad
    // argument did not stop the check before the second.
    const std::string block = normalize(block_of(r.out, "bad_arguments_fail_the_check"));
    const std::string regex_heading = header("bad_arguments_fail_the_check", 36, 5) +
                                      "invalid regular expression \"cell-[0-9\": ";
    // What follows the heading is the regular expression library's own wording, so the block is
    // pinned at its start and its end and left open between.
    EXPECT_TRUE(block.starts_with(regex_heading)) << block;
    EXPECT_TRUE(block.ends_with(header("bad_arguments_fail_the_check", 37, 5) +
                                "invalid tolerance -0.5: it must be a number of at least 0\n"))
        << block;
}

}  // namespace
