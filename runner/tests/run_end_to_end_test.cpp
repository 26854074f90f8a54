// The entry, the default report, the log file and the exit status, seen from outside: real
// programs run as subprocesses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

// The counts expected below rest on this program having seven checks: "success" selects two and
// filters out five, and a name that matches nothing filters out seven.
std::string fixture() {
    return program_path("fixture_default_report");
}

// The process id keeps test processes that run at once apart; within one process each use needs
// its own tag. Only a name is made, so creating and removing the file is up to the caller.
std::string temp_path(const char* tag) {
    return ::testing::TempDir() + "run_end_to_end_" + tag + "_" + std::to_string(getpid());
}

// One worker gives the result lines a fixed order, which a comparison with a stored report needs.
TEST(RunEndToEnd, OneWorkerReportsEveryOutcomeThenTheFailuresInNameOrder) {
    const RunResult r = run_program(fixture(), {"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    // With capture on, the failure notice lives in the check's block, not on standard error.
    EXPECT_EQ(r.err, "");
    test_support::expect_golden("default_report_one_worker.txt", normalize(r.out));
}

// alpha_quiet_success prints nothing, so it gets no output block and appears only in the list of
// names. What bravo_prints_success wrote to standard error lands in the block headed stdout.
TEST(RunEndToEnd, ShowOutputAddsTheSuccessesSection) {
    const RunResult r = run_program(fixture(), {"--test-threads", "1", "--show-output", "success"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out),
              "\nrunning 2 tests\n"
              "test alpha_quiet_success ... ok\n"
              "test bravo_prints_success ... ok\n"
              "\nsuccesses:\n"
              "\n---- bravo_prints_success stdout ----\nbravo was here\nand said so on stderr\n\n"
              "\nsuccesses:\n    alpha_quiet_success\n    bravo_prints_success\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; "
              "finished in N.NNs\n\n");
}

TEST(RunEndToEnd, EntryOutcomesAndTheirExitStatus) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        int exit_code;
        std::string out;       // exact, after normalising; "*" for anything
        std::string err_part;  // contained in standard error
        // Needed wherever standard error must be empty: an empty err_part is found in any text, so
        // the containment check alone would pass whatever was printed.
        bool err_exact = false;
    };
    // The argument number counts from the program's name as 0, so "--list" is 1 and the bad one is
    // 2. Its byte 0xff cannot occur in UTF-8 and is shown as U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"rejected command line",
         {"--bogus"},
         {},
         101,
         "",
         "error: Unrecognized option: 'bogus'\n",
         true},
        {"help", {"--help"}, {}, 0, "*", "", true},
        {"listing",
         {"--list", "success"},
         {},
         0,
         "alpha_quiet_success: test\nbravo_prints_success: test\n\n2 tests, 0 benchmarks\n",
         "",
         true},
        {"nothing selected",
         {"no check has this name"},
         {},
         0,
         "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 7 "
         "filtered out; finished in N.NNs\n\n",
         "",
         true},
        {"argument that is not text",
         {"--list", "bad\xff"},
         {},
         101,
         "",
         "argument 2 is not valid Unicode: \"bad\xEF\xBF\xBD\""},
        {"runner's own failure on the main thread",
         {},
         {{"TEST_THREADS", "abc"}},
         101,
         "",
         "thread 'main'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options;
        options.env = c.env;
        const RunResult r = run_program(fixture(), c.args, options);
        EXPECT_EQ(r.exit_code, c.exit_code);
        if (c.out == "*") {
            EXPECT_NE(r.out, "");
        } else {
            EXPECT_EQ(normalize(r.out), c.out);
        }
        if (c.err_exact) {
            EXPECT_EQ(r.err, c.err_part);
        } else {
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        }
    }
}

// A result can span several lines, because a failure's message comes before the check's name and
// may hold line breaks. The log is not sorted by name, as zulu stands before mike and echo, so one
// worker is used to keep its order fixed.
TEST(RunEndToEnd, LogFileHoldsOneLinePerResult) {
    const std::string log = temp_path("log");
    const RunResult r = run_program(fixture(), {"--test-threads", "1", "--logfile", log});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(read_file(log),
              "ok alpha_quiet_success\n"
              "ok bravo_prints_success\n"
              "failed zulu_assertion_fails\n"
              "failed: panic did not contain expected string\n"
              "      panic message: \"xyz\"\n"
              " expected substring: \"abc\" mike_message_mismatch\n"
              "failed: test did not panic as expected at runner/tests/fixtures/default_report.cpp:"
              "17:5 echo_expected_failure_returns\n"
              "ignored foxtrot_ignored_sleeper\n"
              "ignored: needs the whole world baked golf_ignored_with_reason\n");
    std::remove(log.c_str());
}

// A path this process cannot create a file at, even as root: a directory without write
// permission for ordinary users, and for root the kernel's attribute tree, which refuses new files.
std::string unwritable_log_path() {
    if (geteuid() == 0) {
        return "/sys/kernel/diag_fellmoor.log";
    }
    const std::string dir = temp_path("readonly");
    mkdir(dir.c_str(), 0555);
    // The mode given to mkdir is reduced by the umask, and mkdir changes nothing if the directory
    // is already there; this sets the exact mode in both cases.
    chmod(dir.c_str(), 0555);
    return dir + "/log";
}

TEST(RunEndToEnd, LogFileThatCannotBeCreatedStopsBeforeAnyOutput) {
    const std::string directory = temp_path("logdir");
    mkdir(directory.c_str(), 0755);
    // Each path fails for a different reason: a parent directory that does not exist gives code 2,
    // a path that is itself a directory 21, and a place that refuses new files 13.
    const struct {
        std::string path;
        std::string rendering;
    } cases[] = {
        {temp_path("missing") + "/no/such/dir/log",
         "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {directory, "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }"},
        {unwritable_log_path(),
         "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = run_program(fixture(), {"--logfile", c.path});
        EXPECT_EQ(r.exit_code, 101);
        // Empty output shows that the log is opened before the report's first line is written.
        EXPECT_EQ(r.out, "");
        // The warning ends without a line break, so the error follows it on the same line.
        EXPECT_EQ(r.err,
                  "warning: `--logfile` is deprecated"
                  "error: io error when listing tests: " +
                      c.rendering + "\n");
    }
}

TEST(RunEndToEnd, FullDiskOnStandardOutputIsAnIoError) {
    RunOptions options;
    // On Linux, writes to this device fail with ENOSPC, code 28. The selected checks both pass, so
    // the 101 can only come from the failed write.
    options.stdout_path = "/dev/full";
    const RunResult r = run_program(fixture(), {"success"}, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err,
              "error: io error when listing tests: Os { code: 28, kind: StorageFull, message: \"No "
              "space left on device\" }\n");
}

TEST(RunEndToEnd, ClosedPipeIsAnIoErrorNotASignal) {
    RunOptions options;
    options.stdout_reader_closed = true;
    const RunResult r = run_program(fixture(), {"success"}, options);
    // By default, writing to a pipe without a reader kills the process with SIGPIPE. No signal
    // here means the write returned EPIPE, code 32, and the program reported it and exited by
    // itself.
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err,
              "error: io error when listing tests: Os { code: 32, kind: BrokenPipe, message: "
              "\"Broken pipe\" }\n");
}

TEST(RunEndToEnd, ClosedStandardOutputAtStartKeepsTheReportOutOfOtherFiles) {
    // Were descriptor 1 left closed, the log file would be opened on it and receive the report.
    const std::string log = temp_path("closed_stdout");
    RunOptions options;
    options.close_stdout = true;
    const RunResult r =
        run_program(fixture(), {"--test-threads", "1", "--logfile", log, "success"}, options);
    // Unlike a full disk or a broken pipe, a standard output closed from the start does not fail
    // the run. The log must then hold its two result lines and nothing of the report, although
    // open hands out the lowest free descriptor.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(log), "ok alpha_quiet_success\nok bravo_prints_success\n");
    std::remove(log.c_str());
}

TEST(RunEndToEnd, FailFastEndsWithoutWaitingForAbandonedChecks) {
    RunOptions options;
    options.env["ALLOW_UNSTABLE"] = "1";
    const auto started = std::chrono::steady_clock::now();
    // Two workers let the sleeper run beside the check that fails; with one, the run could end
    // before the sleeper had started, and nothing would be abandoned. The sleeper is an ignored
    // check, so it takes --include-ignored to run it at all.
    const RunResult r = run_program(fixture(),
                                    {"-Z", "unstable-options", "--fail-fast", "--include-ignored",
                                     "--test-threads", "2", "zulu", "foxtrot"},
                                    options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.exit_code, 101);
    // The sleeper would hold the run for a minute.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_NE(r.out.find("test zulu_assertion_fails ... FAILED\n"), std::string::npos) << r.out;
    // The dots are part of the search so that only a result line counts, not another mention of
    // the name. The abandoned check is missing from the totals below too: one failed, none passed
    // or ignored, and five of seven filtered out.
    EXPECT_EQ(r.out.find("foxtrot_ignored_sleeper ..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 5 "
                         "filtered out"),
              std::string::npos)
        << r.out;
}

// Splits at line breaks and drops them: "a\n\nb\n" gives "a", "" and "b". A final line break adds
// no empty line, so the result does not tell whether the text had one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The environment is read once, before the run: a variable a check sets reaches no later check's
// child process. BACKTRACE alone is read by the process's first notice, so a check's change of it
// ahead of every notice holds.
TEST(RunEndToEnd, ChecksThatChangeTheEnvironmentChangeNothingOfTheirRun) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    RunOptions options;
    // The program has to start with neither variable, so that a value seen later can only come
    // from a check that set it.
    options.env["BACKTRACE"] = std::nullopt;
    options.env["LATE_VARIABLE"] = std::nullopt;
    const RunResult r =
        run_program(program_path("fixture_late_variables"), {"--test-threads", "1"}, options);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    const std::string out = normalize(r.out);
    // Searched for as one string, so the three results must be adjacent and in this order. The
    // second is the failure behind the exit status of 101.
    EXPECT_NE(out.find("test first_changes_the_variables ... ok\n"
                       "test second_fails ... FAILED\n"
                       "test third_starts_a_child ... ok\n"),
              std::string::npos)
        << out;
    // The notice of the only failure, with the full trace the changed variable asks for.
    EXPECT_NE(out.find("the notice comes after the change\nstack backtrace:\n"), std::string::npos)
        << out;
    // This hint belongs to a notice printed without a trace, so finding it would mean the change
    // of BACKTRACE came too late.
    EXPECT_EQ(out.find("note: run with `BACKTRACE=1`"), std::string::npos) << out;
}

TEST(RunEndToEnd, ProgramDefaultRun) {
    const RunResult one = run_program(program_path("diag_fellmoor"), {"--test-threads", "1"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.err, "");
    test_support::expect_golden("diag_fellmoor_default.txt", normalize(one.out));

    // With several workers the lines come in completion order; the table is in name order, so
    // sorting them gives the one-worker report.
    const RunResult many = run_program(program_path("diag_fellmoor"), {});
    EXPECT_EQ(many.exit_code, 0);
    std::vector<std::string> lines = lines_of(normalize(many.out));
    // Stops the test before the sort below can reach past the end of a short report.
    ASSERT_GE(lines.size(), 7u);
    std::sort(lines.begin() + 2, lines.begin() + 6);
    std::vector<std::string> expected = lines_of(normalize(one.out));
    // The one-worker lines are left unsorted, so equality also requires that they came in name
    // order.
    EXPECT_EQ(lines, expected);
    // Checked on the raw text because lines_of loses the final line break.
    EXPECT_EQ(many.out.back(), '\n');
}

}  // namespace
