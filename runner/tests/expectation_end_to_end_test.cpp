// Expectations in whole programs: a failed one writes the notice an assertion writes and the
// check goes on; the check is judged by the first one; one outside any check fails the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::block_of;
using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

using test_support::HINT;
// The notices name the fixture by this path, and the line and column numbers passed to `header`
// below are positions in it. Adding or removing a line in the fixture moves the ones after it, and
// the numbers here must follow.
const std::string FILE_PATH = "runner/tests/fixtures/expectation_checks.cpp";

RunResult run_checks(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(program_path("fixture_expectation_checks"), args, options);
}

// Builds the opening of one notice: an empty line, then the thread and the position. `header("a",
// 17, 5)` gives a line ending in `expectation_checks.cpp:17:5:`. The text `(TID)` stands where a
// real notice has the thread's id, so the result can only be compared with output that went
// through `normalize`.
std::string header(const std::string& thread, int line, int column) {
    return "\nthread '" + thread + "' (TID) panicked at " + FILE_PATH + ":" + std::to_string(line) +
           ":" + std::to_string(column) + ":\n";
}

TEST(ExpectationEndToEnd, ThreeFailedExpectationsWriteThreeNoticesInOrderWithOneHint) {
    const RunResult r = run_checks({"--exact", "three_expectations_fail"});
    EXPECT_EQ(r.exit_code, 101);
    const std::string check = "three_expectations_fail";
    // The whole block is compared, so the order of the notices, their number and the single hint
    // after the first are all checked at once. The last line is printed by the check itself and
    // shows that its body ran past all three failures.
    EXPECT_EQ(normalize(block_of(r.out, check)),
              header(check, 17, 5) + "assertion `left == right` failed\n  left: 2\n right: 3\n" +
                  HINT + header(check, 18, 5) + "assertion failed: cells[0] == 5\n" +
                  header(check, 19, 5) +
                  "assertion `left != right` failed: cell 1\n  left: 5\n right: 5\n" +
                  "went on to the end\n");
    EXPECT_NE(r.out.find("test three_expectations_fail ... FAILED\n"), std::string::npos) << r.out;
}

TEST(ExpectationEndToEnd, AnAssertionAfterAFailedExpectationWritesItsOwnNoticeAndEndsTheCheck) {
    const RunResult r = run_checks({"--exact", "expectation_then_assertion"});
    EXPECT_EQ(r.exit_code, 101);
    const std::string check = "expectation_then_assertion";
    // The hint follows the expectation's notice because that is the program's first. Nothing may
    // follow the assertion's notice, so a check that went on after it would break the equality.
    EXPECT_EQ(normalize(block_of(r.out, check)),
              header(check, 24, 5) +
                  "assertion `left < right` failed: first\n  left: 5\n right: 1\n" + HINT +
                  header(check, 25, 5) +
                  "assertion `left == right` failed\n  left: 7\n right: 8\n");
}

TEST(ExpectationEndToEnd, EachCheckIsJudgedByItsFirstFailedExpectation) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    // One worker runs the checks one after another, so the program's only hint has a fixed place:
    // the block of `expectation_fails_on_a_started_thread`, compared in full at the end of this
    // test.
    const RunResult r = run_checks({"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    const struct {
        const char* line;
    } lines[] = {
        {"test expectation_fails_on_a_started_thread ... FAILED\n"},
        {"test expectation_then_assertion ... FAILED\n"},
        {"test expectation_then_exception ... FAILED\n"},
        {"test expectations_hold ... ok\n"},
        {"test must_fail_and_an_expectation_does - should panic ... ok\n"},
        {"test must_fail_as_only_the_assertion_says - should panic ... FAILED\n"},
        {"test must_fail_as_first_expectation_says - should panic ... ok\n"},
        {"test three_expectations_fail ... FAILED\n"},
        {"test throw_expectations_fail ... FAILED\n"},
    };
    // Each line is searched for by itself, so the order of the table is not checked.
    for (const auto& expected : lines) {
        EXPECT_NE(r.out.find(expected.line), std::string::npos) << expected.line << r.out;
    }
    // The message the check must contain is looked for in the first expectation's message only.
    EXPECT_TRUE(block_of(r.out, "must_fail_as_only_the_assertion_says")
                    .ends_with("note: panic did not contain expected string\n"
                               "      panic message: \"assertion `left < right` failed\\n  left: "
                               "5\\n right: 1\"\n"
                               " expected substring: \"left: 7\""))
        << r.out;
    // A thread the check started counts for it, its notice in the check's output.
    EXPECT_EQ(normalize(block_of(r.out, "expectation_fails_on_a_started_thread")),
              header("<unnamed>", 45, 22) +
                  "assertion `left > right` failed\n  left: 1\n right: 2\n" + HINT + "joined\n");
}

TEST(ExpectationEndToEnd, ThrowExpectationsEachWriteOneNoticeAndGoOn) {
    const RunResult r = run_checks({"--exact", "throw_expectations_fail"});
    const std::string check = "throw_expectations_fail";
    // The three ways a throw expectation fails: another type was thrown, nothing was thrown, or
    // something was thrown where nothing should be. The `thrown:` line shows the type and message
    // of a standard exception, but for an `int` only the type.
    EXPECT_EQ(normalize(block_of(r.out, check)),
              header(check, 50, 5) +
                  "assertion `throw std::runtime_error(\"boom\") throws std::out_of_range` "
                  "failed\n  thrown: std::runtime_error(\"boom\")\n" +
                  HINT + header(check, 51, 5) +
                  "assertion `0 throws int` failed\n  thrown: nothing\n" + header(check, 52, 5) +
                  "assertion `throw 1 does not throw` failed\n  thrown: int\n");
}

// The first argument tells the fixture where to fail, on its main thread or on a thread it starts.
// Each place is combined with a run that passes and with a listing that runs no check, so the
// status 101 can come only from the stray expectation.
TEST(ExpectationEndToEnd, AFailedExpectationOutsideAnyCheckGoesToStandardErrorAndFailsTheProgram) {
    for (const char* where : {"stray", "stray-thread"}) {
        SCOPED_TRACE(where);
        // The run passes, the listing too; the status is the failure's all the same.
        for (const std::vector<std::string>& rest :
             {std::vector<std::string>{"--exact", "expectations_hold"},
              std::vector<std::string>{"--list"}}) {
            std::vector<std::string> args{where};
            args.insert(args.end(), rest.begin(), rest.end());
            const RunResult r = run_checks(args);
            EXPECT_EQ(r.exit_code, 101) << r.out << r.err;
            const std::string expected =
                std::string(where) == "stray"
                    ? header("main", 74, 9) +
                          "assertion `left == right` failed\n  left: 1\n right: 2\n"
                    : header("<unnamed>", 79, 26) + "assertion failed: 1 == 2\n";
            // Standard error holds this one notice and nothing more, whether checks ran or were
            // only listed.
            EXPECT_EQ(normalize(r.err), expected + HINT);
        }
    }
    // The same passing run without a stray failure ends with 0, which ties the 101 above to the
    // failure.
    EXPECT_EQ(run_checks({"--exact", "expectations_hold"}).exit_code, 0);
}

TEST(ExpectationEndToEnd, TheJunitFileGivesTheFirstFailedExpectationsMessage) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "expectation_end_to_end.xml").string();
    RunOptions options;
    options.env["XML_OUTPUT_FILE"] = path;
    const RunResult r = run_checks({"--exact", "expectation_then_assertion"}, options);
    EXPECT_EQ(r.exit_code, 101);
    const std::string document = test_support::read_file(path);
    // Removed before the first assertion on its content, so a failed match leaves no file behind.
    std::filesystem::remove(path);
    std::smatch found;
    // An assertion and not an expectation, because the next statement reads the first group of the
    // match.
    ASSERT_TRUE(std::regex_search(document, found, std::regex("<failure message=\"([^\"]*)\"")))
        << document;
    // Inside the attribute `<` is written as `&lt;` and a line break as `&#10;`. The values 5 and
    // 1 belong to the expectation; the later assertion's 7 and 8 must not be the ones reported.
    EXPECT_EQ(found[1].str(),
              "assertion `left &lt; right` failed: first&#10;  left: 5&#10; right: 1");
}

}  // namespace
