// GoogleMock through the runner's component: a mock's failure fails the check it happens in,
// with GoogleMock's text and position, GoogleMock's matchers serve in THAT, and nothing of
// GoogleTest's own runner shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/library_texts.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::block_of;
using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunResult;

using test_support::HINT;

// Expected opening of one failure notice, with a blank line before it. The thread bears the
// check's name and the id is the literal word TID, so the blocks compared with this text go
// through normalize first.
std::string header(const std::string& thread, const std::string& position) {
    return "\nthread '" + thread + "' (TID) panicked at " + position + ":\n";
}

// Callers spell the positions out, so adding or moving lines in mock_checks.cpp means updating the
// numbers in the tests below. GoogleTest's failures carry a file and a line but no column, so mock
// failures are expected at column 1, while the matcher assertions have a real column, 5.
std::string at(int line, int column) {
    return "runner/tests/fixtures/gmock/mock_checks.cpp:" + std::to_string(line) + ":" +
           std::to_string(column);
}

// The checks run in a program of their own and are judged by its exit code and captured output, so
// they can fail there without failing the test here.
class MockEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a build that lacks the
        // program reports a skip, not a failure.
        if (!std::filesystem::exists(program_path("fixture_mock_checks"))) {
            GTEST_SKIP() << "built without GoogleMock";
        }
    }
    static RunResult run_checks(const std::vector<std::string>& args) {
        return run_program(program_path("fixture_mock_checks"), args, {});
    }
};

TEST_F(MockEndToEnd, EachMockFailureFailsItsCheckWithGoogleMocksTextAndPosition) {
    // One worker keeps the order of the checks fixed. The hint comes once per run, after the first
    // notice, so it has to land in the same block each time: that of call_too_many_fails.
    const RunResult r = run_checks({"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    // Nothing of GoogleTest's runner: no banner, no test lines, nothing on standard error.
    EXPECT_EQ(r.err, "");
    // Each text is searched for on its own, so their order is not tested. The last one stops after
    // "measured; " because the elapsed time further on changes from run to run.
    for (const char* line :
         {"test call_too_many_fails ... FAILED\n",
          "test call_with_other_arguments_fails ... FAILED\n",
          "test fatal_failure_ends_the_check ... FAILED\n",
          "test google_mock_matchers_fail ... FAILED\n", "test google_mock_matchers_hold ... ok\n",
          "test mocks_satisfied ... ok\n",
          "test unmet_expectation_fails_when_the_mock_goes ... FAILED\n",
          "\ntest result: FAILED. 2 passed; 5 failed; 0 ignored; 0 measured; "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // Pieces of GoogleTest's default printer and of the message its ready-made main prints.
    for (const char* gtest : {"[==========]", "[ RUN", "[  FAILED", "Running main()"}) {
        EXPECT_EQ(r.out.find(gtest), std::string::npos) << gtest << r.out;
    }
    // The check goes on after the mock's failure.
    const std::string unmet = "unmet_expectation_fails_when_the_mock_goes";
    // The whole block is compared, so a second notice or a repeated hint would fail this too.
    EXPECT_EQ(normalize(block_of(r.out, unmet)),
              header(unmet, at(32, 1)) +
                  "Actual function call count doesn't match EXPECT_CALL(oven, bake(3))...\n"
                  "         Expected: to be called once\n"
                  "           Actual: never called - unsatisfied and active\n" +
                  "went on\n");
    const std::string too_many = "call_too_many_fails";
    EXPECT_EQ(normalize(block_of(r.out, too_many)),
              header(too_many, at(46, 1)) +
                  "Mock function called more times than expected - returning default value.\n"
                  "    Function call: bake(3)\n          Returns: 0\n"
                  "         Expected: to be called once\n"
                  "           Actual: called twice - over-saturated and active\n" +
                  HINT);  // the run's first notice
    // GoogleMock gives no position for a call that matches no expectation.
    const std::string other = normalize(block_of(r.out, "call_with_other_arguments_fails"));
    // Just the opening and the argument mismatch are pinned; the text between them is left open.
    EXPECT_TRUE(other.starts_with(header("call_with_other_arguments_fails", "<unknown>:0:1") +
                                  "Unexpected mock function call - returning default value.\n"
                                  "    Function call: bake(5)\n"))
        << other;
    EXPECT_NE(other.find("  Expected arg #0: is equal to 3\n           Actual: 5\n"),
              std::string::npos)
        << other;
    // A failure GoogleMock calls fatal ends the check, as an assertion does.
    const std::string fatal = "fatal_failure_ends_the_check";
    // The block must end with GoogleMock's message: output from a check that had gone on, like
    // "went on" above, would break the equality.
    EXPECT_EQ(
        normalize(block_of(r.out, fatal)),
        header(fatal, at(54, 1)) + ".WillByDefault() must appear exactly once in an ON_CALL().\n");
}

// Four assertions fail in one check and all four are reported, in source order, so a failed one
// does not end the check. Run alone, this check gets the hint after its own first notice.
TEST_F(MockEndToEnd, GoogleMockMatchersDescribeAndExplainThemselvesInThat) {
    const RunResult r = run_checks({"--exact", "google_mock_matchers_fail"});
    const std::string check = "google_mock_matchers_fail";
    // A "why" line is expected just where the matcher has something to explain, in the first and
    // third notices. The wording of the vector::at exception differs between standard libraries,
    // so it comes from vector_at_message, here for index 5 and size 2.
    EXPECT_EQ(
        normalize(block_of(r.out, check)),
        header(check, at(67, 5)) +
            "assertion `value matches` failed\n   value: [1, 2]\n"
            "expected: has 2 elements where\nelement #0 is equal to 1,\nelement #1 is > 4\n"
            "     why: whose element #1 doesn't match\n" +
            HINT + header(check, at(68, 5)) +
            "assertion `value matches` failed: cell 4\n   value: \"cell-a9b4\"\n"
            "expected: has substring \"tree\"\n" +
            header(check, at(69, 5)) +
            "assertion `value matches` failed\n   value: [1, 2]\n"
            "expected: size is equal to 2 and contains at least one element that is equal "
            "to 9\n"
            "     why: the part that fails: contains at least one element that is equal to 9\n" +
            header(check, at(71, 5)) +
            "assertion `cells.at(5) throws std::out_of_range with a matching message` "
            "failed\n  thrown: std::out_of_range(\"" +
            test_support::vector_at_message(5, 2) + "\")\nexpected: has substring \"cell\"\n");
}

}  // namespace
