#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/documents.hpp"
#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// One whole run of a real program, its standard output compared with a golden file after
// durations and thread ids are normalised. Runs that could finish in different orders use one
// worker. Normalising hides the zero times of an untimed JUnit document, so those are checked
// before.
struct ReportRun {
    const char* golden;
    const char* program;
    std::vector<std::string> args;
    Env env;
    int exit_code;
    bool junit_document;
    bool untimed = false;
};

const Env UNSTABLE = {{"ALLOW_UNSTABLE", "1"}};
Env unstable_with(const char* name, const char* value) {
    Env env = UNSTABLE;
    env[name] = value;
    return env;
}

const std::vector<std::string> GATE = {"-Z", "unstable-options"};
std::vector<std::string> gated(std::vector<std::string> args) {
    args.insert(args.begin(), GATE.begin(), GATE.end());
    return args;
}

std::ostream& operator<<(std::ostream& os, const ReportRun& run) {
    return os << run.golden;
}

const ReportRun RUNS[] = {
    // The real program.
    {"report_terse_diag.txt", "diag_fellmoor", {"-q"}, {}, 0, false},
    {"report_json_diag.txt", "diag_fellmoor", gated({"--format", "json", "--test-threads", "1"}),
     UNSTABLE, 0, false},
    {"report_junit_diag.txt", "diag_fellmoor", gated({"--format", "junit", "--test-threads", "1"}),
     UNSTABLE, 0, true, true},
    {"report_terse_diag_overtime.txt", "diag_fellmoor",
     gated({"--ensure-time", "-q", "--test-threads", "1"}),
     unstable_with("TEST_TIME_INTEGRATION", "0,0"), 101, false},
    {"report_json_diag_overtime.txt", "diag_fellmoor",
     gated({"--ensure-time", "--format", "json", "--test-threads", "1"}),
     unstable_with("TEST_TIME_INTEGRATION", "0,0"), 101, false},
    {"report_junit_diag_overtime.txt", "diag_fellmoor",
     gated({"--ensure-time", "--format", "junit", "--test-threads", "1"}),
     unstable_with("TEST_TIME_INTEGRATION", "0,0"), 101, true},
    {"report_junit_diag_timed.txt", "diag_fellmoor",
     gated({"--report-time", "--format", "junit", "--test-threads", "1"}), UNSTABLE, 0, true},
    {"report_terse_diag_bench.txt", "diag_fellmoor", {"-q", "--bench"}, {}, 0, false},
    {"report_list_pretty_diag.txt", "diag_fellmoor", {"--list"}, {}, 0, false},
    {"report_list_terse_diag.txt", "diag_fellmoor", {"--list", "-q"}, {}, 0, false},
    {"report_list_json_diag.txt", "diag_fellmoor", gated({"--list", "--format", "json"}), UNSTABLE,
     0, false},
    {"report_list_junit_diag.txt", "diag_fellmoor", gated({"--list", "--format", "junit"}),
     UNSTABLE, 0, false},
    {"report_list_pretty_diag_one.txt", "diag_fellmoor", {"--list", "noise"}, {}, 0, false},
    {"report_list_pretty_diag_none.txt", "diag_fellmoor", {"--list", "--ignored"}, {}, 0, false},

    // Every outcome: failures with captured output, an expected failure that passed, an ignored
    // check with a message, a unit check over its (zero) time limit, a name to escape.
    {"report_terse_outcomes.txt", "fixture_report_outcomes",
     gated({"--ensure-time", "-q", "--test-threads", "1"}), unstable_with("TEST_TIME_UNIT", "0,0"),
     101, false},
    {"report_json_outcomes.txt", "fixture_report_outcomes",
     gated({"--ensure-time", "--show-output", "--format", "json", "--test-threads", "1"}),
     unstable_with("TEST_TIME_UNIT", "0,0"), 101, false},
    {"report_junit_outcomes.txt", "fixture_report_outcomes",
     gated({"--ensure-time", "--show-output", "--format", "junit", "--test-threads", "1"}),
     unstable_with("TEST_TIME_UNIT", "0,0"), 101, true},
    {"report_junit_outcomes_untimed.txt", "fixture_report_outcomes",
     gated({"--format", "junit", "--test-threads", "1"}), UNSTABLE, 101, true, true},
    {"report_terse_outcomes_ignored_only.txt",
     "fixture_report_outcomes",
     {"-q", "--exact", "ignored_with_message"},
     {},
     0,
     false},
    {"report_list_json_outcomes.txt", "fixture_report_outcomes",
     gated({"--list", "--format", "json"}), UNSTABLE, 0, false},

    // Line breaks of the one-character report.
    {"report_terse_200.txt", "fixture_report_200_checks", {"-q"}, {}, 0, false},
    {"report_terse_200_one_worker.txt",
     "fixture_report_200_checks",
     {"--quiet", "--test-threads", "1"},
     {},
     0,
     false},
};

class ReportEndToEnd : public ::testing::TestWithParam<ReportRun> {};

TEST_P(ReportEndToEnd, OutputMatchesGolden) {
    const ReportRun& run = GetParam();
    test_support::RunOptions options;
    options.env = run.env;
    const test_support::RunResult result =
        test_support::run_program(test_support::program_path(run.program), run.args, options);
    EXPECT_EQ(result.exit_code, run.exit_code) << result.err;
    // Failure notices land in the captured output; nothing reaches standard error.
    EXPECT_EQ(result.err, "");
    if (run.untimed) {
        std::size_t times = 0;
        for (std::size_t pos = result.out.find(" time=\""); pos != std::string::npos;
             pos = result.out.find(" time=\"", pos + 1)) {
            ++times;
            EXPECT_EQ(result.out.compare(pos, 9, " time=\"0\""), 0) << result.out.substr(pos, 20);
        }
        EXPECT_GT(times, 0u);
    }
    test_support::expect_golden(run.golden, test_support::normalize(result.out));
    if (run.junit_document) {
        test_support::expect_valid_junit(result.out, run.golden);
    }
}

INSTANTIATE_TEST_SUITE_P(Goldens, ReportEndToEnd, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<ReportRun>& run) {
                             std::string name = run.param.golden;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// A log file of a listing holds the kind word and name of each listed check.
TEST(ReportEndToEndLog, ListingLogFile) {
    const std::string path = ::testing::TempDir() + "report_listing_end_to_end.log";
    const test_support::RunResult result = test_support::run_program(
        test_support::program_path("diag_fellmoor"), {"--list", "--logfile", path, "public_"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(result.out,
              "public_constants_have_expected_values: test\npublic_noise_helpers_callable: test\n"
              "public_types_construct_and_compare: test\n\n3 tests, 0 benchmarks\n");
    EXPECT_EQ(test_support::read_file(path),
              "test public_constants_have_expected_values\ntest public_noise_helpers_callable\n"
              "test public_types_construct_and_compare\n");
    std::remove(path.c_str());
}

TEST(ReportEndToEndLog, UncreatableListingLogIsAnIoError) {
    const test_support::RunResult result =
        test_support::run_program(test_support::program_path("diag_fellmoor"),
                                  {"--list", "--logfile", "/nonexistent-dir/listing.log"});
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        "warning: `--logfile` is deprecated"
        "error: io error when listing tests: Os { code: 2, kind: NotFound, message: \"No such "
        "file or directory\" }\n");
}

// A --fail-fast fixture, given the time any run of it needs many times over: one that has not
// ended by then never will.
test_support::RunResult run_fail_fast_fixture(const std::string& fixture,
                                              const std::vector<std::string>& args) {
    test_support::RunOptions options;
    options.env = UNSTABLE;
    options.time_limit = std::chrono::seconds(30);
    return test_support::run_program(test_support::program_path(fixture), args, options);
}

// The report of a --fail-fast run that stopped at its first result, a failure: whole, and
// counting that one result only.
void expect_whole_report_of_the_first_failure(const test_support::RunResult& result, bool json,
                                              const std::string& run,
                                              const std::string& document_name) {
    if (json) {
        int status = -1;
        (void)test_support::run_jq(result.out, "fromjson", status);
        EXPECT_EQ(status, 0) << run << "\n" << result.out;
        EXPECT_NE(result.out.find("\"event\": \"failed\", \"passed\": 0, \"failed\": 1"),
                  std::string::npos)
            << run << "\n"
            << result.out;
    } else {
        test_support::expect_valid_junit(result.out, document_name);
    }
}

// A --fail-fast stop abandons the checks still running; whatever they do afterwards, even what
// would otherwise end the process, neither touches the finished report nor the exit status.
TEST(ReportEndToEndFailFast, AbandonedChecksLeaveTheReportAndStatusAlone) {
    std::vector<std::string> skip;
#if defined(TARNWICK_SANITIZER_RUNTIME)
    // The sanitizer runtime owns the fault signals in this build and ends the process itself.
    skip = {"--skip", "overflows"};
#endif
    constexpr int ATTEMPTS = 50;
    for (int i = 0; i < ATTEMPTS; ++i) {
        const bool json = i % 2 == 0;
        std::vector<std::string> args =
            gated({"--fail-fast", "--test-threads", "8", "--format", json ? "json" : "junit"});
        if (i % 4 >= 2) {
            args.push_back("--nocapture");
        }
        args.insert(args.end(), skip.begin(), skip.end());
        const test_support::RunResult result =
            run_fail_fast_fixture("fixture_abandoned_checks", args);
        std::string run = "run " + std::to_string(i) + ":";
        for (const std::string& arg : args) {
            run += " " + arg;
        }
        ASSERT_FALSE(result.timed_out) << run << "\n" << result.err;
        ASSERT_EQ(result.term_signal, 0) << run << "\n" << result.err;
        ASSERT_EQ(result.exit_code, 101) << run << "\n" << result.err;
        EXPECT_EQ(result.out.find("printed once abandoned"), std::string::npos) << run;
        expect_whole_report_of_the_first_failure(result, json, run,
                                                 "abandoned_checks_" + std::to_string(i));
    }
}

// A check that fails where unwinding stops, around the moment a --fail-fast stop abandons it:
// either the stop came first and the run ends as it decided, or the failure came first and ends
// the process as such a failure does. Never both halfway, which left the process waiting for a
// stopped thread that held the standard handles.
TEST(ReportEndToEndFailFast, FailureThatCannotUnwindAroundTheStopNeverHangsTheRun) {
    constexpr int ATTEMPTS = 20;
    int stopped_first = 0;
    for (int i = 0; i < ATTEMPTS; ++i) {
        const bool json = i % 2 == 0;
        const std::vector<std::string> args =
            gated({"--fail-fast", "--test-threads", "2", "--format", json ? "json" : "junit"});
        const test_support::RunResult result =
            run_fail_fast_fixture("fixture_fail_fast_race", args);
        const std::string run = "run " + std::to_string(i) + (json ? " json" : " junit");
        ASSERT_FALSE(result.timed_out) << run << "\n" << result.err;
        if (result.term_signal != 0) {
            // The failure came first: its check's output, then its notice, and the abort.
            EXPECT_EQ(result.term_signal, SIGABRT) << run;
            EXPECT_NE(result.out.find("captured before the failure"), std::string::npos) << run;
            EXPECT_NE(result.err.find("thread caused non-unwinding panic. aborting."),
                      std::string::npos)
                << run << "\n"
                << result.err;
            continue;
        }
        ++stopped_first;
        ASSERT_EQ(result.exit_code, 101) << run << "\n" << result.err;
        EXPECT_EQ(result.out.find("captured before the failure"), std::string::npos) << run;
        expect_whole_report_of_the_first_failure(result, json, run,
                                                 "fail_fast_race_" + std::to_string(i));
    }
    // The fixture's spread puts most failures after the stop.
    EXPECT_GT(stopped_first, 0);
}

}  // namespace
