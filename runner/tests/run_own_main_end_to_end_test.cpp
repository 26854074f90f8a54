// A program whose own main runs its checks and goes on: the status it gets back for each way a
// run ends, and what it prints afterwards, on standard output and standard error, after a
// report written line by line and after one written as a document.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/documents.hpp"
#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::RunResult;

// What the fixture's main prints once the entry has returned `status`, in its order.
std::string printed_after(int status) {
    return "after the run: status " + std::to_string(status) +
           "\nthrough std::cout after the run\nfrom a thread started after the run\n";
}

RunResult run_fixture(const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env = {}) {
    test_support::RunOptions options;
    options.env = env;
    options.env["ALLOW_UNSTABLE"] = "1";
    options.time_limit = std::chrono::seconds(20);
    return test_support::run_program(test_support::program_path("fixture_own_main"), args, options);
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OwnMain, PrintsAfterTheReportOfAPassingRun) {
    const RunResult r = run_fixture({"passes_and_prints", "--test-threads", "1"});
    ASSERT_FALSE(r.timed_out) << r.err;
    // main returns the status it got, plus one.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(test_support::normalize(r.out),
              "before the run\n"
              "\nrunning 1 test\n"
              "test passes_and_prints ... ok\n"
              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
              "finished in N.NNs\n\n" +
                  printed_after(0));
    EXPECT_EQ(r.err, "on stderr after the run\n");
}

struct Ending {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    // What standard output holds before main's own lines, and standard error before its line.
    const char* out_contains;
    const char* err_starts;
};

std::ostream& operator<<(std::ostream& os, const Ending& ending) {
    return os << ending.what;
}

class OwnMainStatus : public ::testing::TestWithParam<Ending> {};

TEST_P(OwnMainStatus, ReturnsTheStatusAndLeavesMainToGoOn) {
    const Ending& ending = GetParam();
    const RunResult r = run_fixture(ending.args, ending.env);
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_code, ending.status + 1) << r.out << r.err;
    EXPECT_TRUE(starts_with(r.out, "before the run\n")) << r.out;
    EXPECT_NE(r.out.find(ending.out_contains), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, printed_after(ending.status))) << r.out;
    EXPECT_TRUE(starts_with(r.err, ending.err_starts)) << r.err;
    EXPECT_TRUE(ends_with(r.err, "on stderr after the run\n")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OwnMainStatus,
    ::testing::Values(
        Ending{
            "a failing check", {"fails"}, {}, 101, "test result: FAILED. 0 passed; 1 failed", ""},
        Ending{"a rejected command line", {"--no-such-option"}, {}, 101, "", "error: "},
        Ending{"a malformed variable the runner reads",
               {"passes_and_prints"},
               {{"TEST_THREADS", "abc"}},
               101,
               "",
               "\nthread 'main' ("},
        Ending{"the help", {"--help"}, {}, 0, "Usage: ", ""},
        Ending{"the listing", {"--list"}, {}, 0, "fails: test\n", ""},
        Ending{
            "a table of the program's own", {"table"}, {}, 0, "test table_check_passes ... ok", ""},
        // The sleeping check is abandoned: the entry returns long before it would end.
        Ending{"a run stopped by --fail-fast",
               {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2", "fails", "sleeps"},
               {},
               101,
               "test fails ... FAILED",
               ""}),
    [](const ::testing::TestParamInfo<Ending>& ending) { return std::to_string(ending.index); });

// A document on standard output keeps descriptor 1 off the document while checks run; once the
// run is over, main's own output is standard output's again, after the whole document.
TEST(OwnMain, PrintsOnStandardOutputAfterADocument) {
    const RunResult r = run_fixture({"-Z", "unstable-options", "--format", "json", "--test-threads",
                                     "1", "passes_and_prints", "writes_to_descriptor_1"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_TRUE(starts_with(r.out, "before the run\n")) << r.out;
    ASSERT_TRUE(ends_with(r.out, printed_after(0))) << r.out;
    const std::string document =
        r.out.substr(sizeof "before the run\n" - 1,
                     r.out.size() - (sizeof "before the run\n" - 1) - printed_after(0).size());
    int status = -1;
    const std::string events = test_support::run_jq(document, "fromjson | .event + \" \"", status);
    EXPECT_EQ(status, 0) << document;
    EXPECT_EQ(events, "started started ok started ok ok ") << document;
    // The bytes the check wrote past its capture went beside the document, not into it.
    EXPECT_EQ(r.err, "raw bytes from the check\non stderr after the run\n");
}

}  // namespace
