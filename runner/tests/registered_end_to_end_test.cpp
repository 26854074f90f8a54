// Whole programs whose checks are declared one line each: the order they run in, the positions
// their listing gives, their row options, and the refusal of a program that names two checks
// alike.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

// Relative to TEST_SOURCE_DIR for opening, but also compared verbatim with the paths the programs
// print, so it has to stay spelled as they report it.
const std::string FIXTURE_PATH = "runner/tests/fixtures/registered_checks.cpp";

// The listing line of a check, with the position of its name found in the fixture's source:
// the line that declares it, and the column after "TARNWICK_CHECK(".
std::string listed(const std::string& name, bool ignore = false,
                   const std::string& ignore_message = "") {
    // A source that cannot be opened makes the first getline fail, so the loop body never runs and
    // the lookup ends in the failure below.
    std::ifstream source(std::string(TEST_SOURCE_DIR) + "/" + FIXTURE_PATH);
    std::string text;
    for (std::size_t line = 1; std::getline(source, text); ++line) {
        // There is no delimiter after the name, so the first line holding this text wins. A name
        // that is the beginning of another check's name would match that one if it were declared
        // earlier.
        const std::string declaration = "TARNWICK_CHECK(" + name;
        const std::size_t at = text.find(declaration);
        if (at == std::string::npos) {
            continue;
        }
        // Columns count from 1 and sizeof includes the terminating null, hence the + 1 and - 1. A
        // declaration at the start of a line has at = 0 and a 15-character prefix, giving column
        // 16; for the 24-character alpha_fails_with_context, end_col is then 40, one past its last
        // character.
        const std::size_t column = at + 1 + sizeof "TARNWICK_CHECK(" - 1;
        std::ostringstream out;
        // The name and message are inserted without JSON escaping, so they must not contain quotes
        // or backslashes.
        out << "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" << name
            << "\", \"ignore\": " << (ignore ? "true" : "false") << ", \"ignore_message\": \""
            << ignore_message << "\", \"source_path\": \"" << FIXTURE_PATH
            << "\", \"start_line\": " << line << ", \"start_col\": " << column
            << ", \"end_line\": " << line << ", \"end_col\": " << column + name.size() << " }\n";
        return out.str();
    }
    // This failure does not stop the test; the empty string also leaves a gap in the caller's
    // expected listing.
    ADD_FAILURE() << name << " is not declared in " << FIXTURE_PATH;
    return {};
}

TEST(RegisteredChecks, ListInByteOrderOfNamesWithThePositionsOfTheNames) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    const auto r = run_program(program_path("fixture_registered_checks"),
                               {"--list", "--format", "json", "-Z", "unstable-options"}, unstable);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Uppercase 'B' (0x42) sorts before lowercase 'a' (0x61). The ignored check is still listed
    // and counts towards both totals of 5.
    EXPECT_EQ(r.out, "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" +
                         listed("Beta_sorts_before_lowercase") +
                         listed("alpha_fails_with_context") + listed("expected_to_fail") +
                         listed("ignored_with_reason", true, "needs the full world") +
                         listed("zeta_orders_last") +
                         "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 5, "
                         "\"benchmarks\": 0, \"total\": 5, \"ignored\": 1 }\n");
}

TEST(RegisteredChecks, RunWithTheirOptionsAndReportTheirFailures) {
    // A single worker keeps the result lines in the order the checks start, so they can be matched
    // as one block.
    const auto r = run_program(program_path("fixture_registered_checks"), {"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    const std::string out = normalize(r.out);
    EXPECT_NE(out.find("running 5 tests\n"
                       "test Beta_sorts_before_lowercase ... ok\n"
                       "test alpha_fails_with_context ... FAILED\n"
                       "test expected_to_fail - should panic ... ok\n"
                       "test ignored_with_reason ... ignored, needs the full world\n"
                       "test zeta_orders_last ... ok\n"),
              std::string::npos)
        << out;
    // Unlike the positions from listed(), 15:5 is fixed here, so moving lines in the fixture means
    // updating it.
    EXPECT_NE(out.find("panicked at " + FIXTURE_PATH +
                       ":15:5:\n"
                       "assertion `left == right` failed: cells of landblock 7\n"
                       "  left: 2\n"
                       " right: 3\n"),
              std::string::npos)
        << out;
    // The expected failure counts as passed, which makes 3 + 1 + 1 = 5.
    EXPECT_NE(out.find("test result: FAILED. 3 passed; 1 failed; 1 ignored;"), std::string::npos)
        << out;
}

TEST(RegisteredChecks, ADuplicateNameStopsTheProgramBeforeAnythingRuns) {
    // Positions in byte order of their paths, whatever order the files registered in.
    const std::string error =
        "error: 2 checks are named \"alpha_fails_with_context\": "
        "runner/tests/fixtures/duplicate/second_alpha.cpp:5:16, " +
        FIXTURE_PATH + ":13:16\n";
    // The filter "zeta" does not match the duplicated name, yet the error is the same: filtering
    // does not hide a duplicate.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"},
          std::vector<std::string>{"zeta"}}) {
        const auto r = run_program(program_path("fixture_registered_duplicates"), args);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "") << "nothing is listed or run";
        EXPECT_EQ(r.err, error);
    }
}

TEST(CheckTable, ADuplicateNameStopsTheProgramBeforeAnythingRuns) {
    const auto r = run_program(program_path("fixture_duplicate_rows"), {});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    // Both rows share a path here, so the line number orders them, 3 before 9.
    EXPECT_EQ(r.err, "error: 2 checks are named \"twice\": table.cpp:3:4, table.cpp:9:4\n");
}

}  // namespace
