// A check that calls exit() during a run, seen from outside: the run reports it as failed and
// ends complete, with the failing status, in every report format.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/documents.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::RunResult;

RunResult run_fixture(std::vector<std::string> args) {
    // The machine-readable formats are behind the unstable gate.
    args.insert(args.begin(), {"-Z", "unstable-options"});
    test_support::RunOptions options;
    options.env = {{"ALLOW_UNSTABLE", "1"}};
    options.time_limit = std::chrono::seconds(30);
    return test_support::run_program(test_support::program_path("fixture_exit_in_check"), args,
                                     options);
}

struct ExitRun {
    const char* format;
    const char* workers;
    bool capture;
};

std::ostream& operator<<(std::ostream& os, const ExitRun& run) {
    return os << run.format << " with " << run.workers << " worker(s)"
              << (run.capture ? "" : ", --nocapture");
}

class RunExitEndToEnd : public ::testing::TestWithParam<ExitRun> {};

TEST_P(RunExitEndToEnd, CheckThatCallsExitFailsAndTheReportIsComplete) {
    SKIP_WITHOUT_CATCHING_EXIT();
    const ExitRun& run = GetParam();
    std::vector<std::string> args = {"--format", run.format, "--test-threads", run.workers};
    if (!run.capture) {
        args.push_back("--nocapture");
    }
    const RunResult r = run_fixture(args);
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_EQ(r.term_signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 101) << r.out << r.err;

    // The two checks that called exit() while the run waited for them fail, each with the
    // status it gave; the thread that called it after its check's result is named on stderr.
    for (const char* message : {"the check called exit(0) while the run was in progress",
                                "the check called exit(3) while the run was in progress"}) {
        EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
    }
    EXPECT_EQ(r.err,
              "error: check 'exits_after_its_result' called exit(0) after its result; the "
              "run fails\n");

    const std::string format = run.format;
    if (format == "json") {
        int status = -1;
        (void)test_support::run_jq(r.out, "fromjson", status);
        EXPECT_EQ(status, 0) << r.out;
        EXPECT_NE(r.out.find("\"event\": \"failed\", \"passed\": 3, \"failed\": 2"),
                  std::string::npos)
            << r.out;
    } else if (format == "junit") {
        test_support::expect_valid_junit(r.out, std::string("exit_in_check_") + run.workers);
        EXPECT_NE(r.out.find("failures=\"2\""), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find("test result: FAILED. 3 passed; 2 failed; 0 ignored; 0 measured; 0 "
                             "filtered out; finished in "),
                  std::string::npos)
            << r.out;
    }
    if (format == "pretty" && run.capture) {
        // What the check printed before it called exit() stays in its block.
        EXPECT_NE(r.out.find("---- exits_with_zero stdout ----\nprinted before exit\nnote: the "
                             "check called exit(0) while the run was in progress\n"),
                  std::string::npos)
            << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RunExitEndToEnd,
                         ::testing::Values(ExitRun{"pretty", "1", true},
                                           ExitRun{"pretty", "4", true},
                                           ExitRun{"pretty", "4", false},
                                           ExitRun{"terse", "4", true}, ExitRun{"json", "1", true},
                                           ExitRun{"json", "4", true},
                                           ExitRun{"junit", "4", true}));

// The program's own exit() after a run that passed is its business: the status is its own.
TEST(RunExitEndToEndMain, ExitOnTheMainThreadAfterThePassingRunKeepsItsStatus) {
    const RunResult r = run_fixture({"--exact", "a_passes"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 7) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
