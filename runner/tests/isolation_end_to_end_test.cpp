// A program built to run each check in a child process of its own: every way a check can end its
// process fails that check alone, hard time limits end what hangs, and the run in process stops
// at its limit with a complete report.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/documents.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

const std::string FIXTURE = "fixture_isolated_checks";

// Every check that ends on its own, each with the result it must get. Two workers, so that the
// children run side by side.
const std::vector<std::string> ENDING_CHECKS{
    "aborts",    "exits_zero",    "fails_assertion",          "fails_as_expected",
    "passes",    "prints_printf", "prints_started_process",   "prints_write",
    "segfaults", "throws",        "returns_when_it_must_fail"};

// The options come first and the names last, behind one --exact: exact({"--show-output"},
// {"passes", "hangs"}) gives --show-output --exact passes hangs. Both vectors keep their order,
// and args is a copy, so the caller's list stays as it was.
std::vector<std::string> exact(std::vector<std::string> args,
                               const std::vector<std::string>& names) {
    args.push_back("--exact");
    args.insert(args.end(), names.begin(), names.end());
    return args;
}

// Fills in the environment and leaves the other options at their defaults.
RunOptions with_env(std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.env = std::move(env);
    return options;
}

// The runs that pass -Z unstable-options go through here. A caller's own ALLOW_UNSTABLE entry
// would be overwritten, since the assignment comes after the map is handed in.
RunOptions unstable(std::map<std::string, std::optional<std::string>> env = {}) {
    env["ALLOW_UNSTABLE"] = "1";
    return with_env(std::move(env));
}

// "name event" for each finished check of a JSON report, with its message when it has one.
std::string json_results(const std::string& report) {
    // Starts at a value that fails the check below, so a run_jq that never sets it cannot look
    // like success.
    int status = -1;
    // Drops the "started" events and the records that are not of type "test". A record named
    // exits_zero with event failed and a message becomes "exits_zero failed got unexpected return
    // code 0"; without a message the line ends right after the event.
    std::string lines = test_support::run_jq(
        report,
        "fromjson | select(.type == \"test\" and .event != \"started\") | "
        "\"\\(.name) \\(.event)\\(if .message then \" \" + .message else \"\" end)\\n\"",
        status);
    EXPECT_EQ(status, 0) << "every line is one JSON value:\n" << report;
    return lines;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A sanitizer runtime catches a fault itself and ends the child with a status of its own.
#if defined(TARNWICK_SANITIZER_RUNTIME)
const std::string SEGFAULT_RESULT = "segfaults failed got unexpected return code ";
#else
// Signal 11 is SIGSEGV. This text ends in a newline and so pins the whole line, while the
// sanitizer variant stops before the status and matches as a prefix.
const std::string SEGFAULT_RESULT = "segfaults failed child process exited with signal 11\n";
#endif

TEST(IsolatedChecks, EachCheckGetsItsOwnResultWhateverEndsItsProcess) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    const auto r = run_program(
        program_path(FIXTURE),
        exact({"-Z", "unstable-options", "--format", "json", "--test-threads", "2"}, ENDING_CHECKS),
        unstable());
    EXPECT_EQ(r.exit_code, 101);
    const std::string results = json_results(r.out);
    // With two workers the order in which checks finish is open, so each line is looked for on its
    // own. A line such as "aborts failed\n" also proves that no message follows the event.
    for (const std::string& line : {
             std::string("aborts failed\n"),
             std::string("exits_zero failed got unexpected return code 0\n"),
             std::string("fails_assertion failed\n"),
             std::string("fails_as_expected ok\n"),
             std::string("passes ok\n"),
             std::string("prints_printf ok\n"),
             std::string("prints_started_process ok\n"),
             std::string("prints_write ok\n"),
             SEGFAULT_RESULT,
             std::string("throws failed\n"),
         }) {
        EXPECT_TRUE(contains(results, line)) << line << "in\n" << results;
    }
    EXPECT_TRUE(contains(results, "returns_when_it_must_fail failed\n")) << results;
    // Five pass: fails_as_expected, passes and the three prints_ checks. The other six fail, which
    // accounts for all eleven names in ENDING_CHECKS, so no result is lost or counted twice.
    EXPECT_TRUE(contains(r.out, "\"passed\": 5, \"failed\": 6")) << r.out;
}

TEST(IsolatedChecks, WhatAChildWritesLandsInItsOwnBlock) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    // --show-output is what brings the blocks of the passing checks into the report; by default a
    // passing check's output is left out. Two of the five checks fail, hence the 101.
    const auto r = run_program(program_path(FIXTURE),
                               exact({"--show-output", "--test-threads", "2"},
                                     {"prints_printf", "prints_write", "prints_started_process",
                                      "fails_assertion", "returns_when_it_must_fail"}));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "") << "nothing a child writes reaches the terminal";
    // Each piece spans the end of one stream and the header of the next, so text from the child
    // running beside it would break the match. An empty stream shows as a header followed at once
    // by a blank line.
    for (const std::string& block : {
             std::string("---- prints_printf stdout ----\nthrough printf\n"
                         "---- prints_printf stderr ----\n\n"),
             std::string("---- prints_write stdout ----\nthrough write(1)\n"
                         "---- prints_write stderr ----\n\n"),
             std::string("---- prints_started_process stdout ----\nthrough a started process\n"
                         "---- prints_started_process stderr ----\nits stderr\n\n"),
             // The notice went to the child's standard error before it aborted.
             std::string("---- fails_assertion stdout ----\n\n---- fails_assertion stderr ----\n"
                         "\nthread 'fails_assertion' ("),
             // A reason the child judged reaches the block, and the parent's note follows it.
             std::string("---- returns_when_it_must_fail stderr ----\n"
                         "note: test did not panic as expected at "),
         }) {
        EXPECT_TRUE(contains(r.out, block)) << block << "\nin\n" << r.out;
    }
    // Looked for apart from its block, because the thread's id and the source position stand
    // between the heading and this message and are not fixed here.
    EXPECT_TRUE(contains(r.out, "assertion `left == right` failed")) << r.out;
}

TEST(IsolatedChecks, EveryReportFormatCarriesTheChildResults) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    struct Case {
        std::string format;
        std::vector<std::string> expected;
    };
    // Stops after the measured count, so the rest of the summary line is left open. Of the three
    // checks run below, passes is the one that passes.
    const std::string summary = "test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; ";
    // The terse format is held to its summary alone. JUnit has no summary line, so the counts are
    // read from its attributes and the message of exits_zero shows that the child's result came
    // through.
    for (const Case& c : {
             Case{"pretty", {"test segfaults ... FAILED\n", summary}},
             Case{"terse", {summary}},
             Case{"junit", {"failures=\"2\" tests=\"3\"", "got unexpected return code 0"}},
         }) {
        SCOPED_TRACE(c.format);
        const auto r = run_program(
            program_path(FIXTURE),
            exact({"-Z", "unstable-options", "--format", c.format, "--test-threads", "2"},
                  {"passes", "segfaults", "exits_zero"}),
            unstable());
        EXPECT_EQ(r.exit_code, 101);
        for (const std::string& piece : c.expected) {
            EXPECT_TRUE(contains(r.out, piece)) << piece << "\nin\n" << r.out;
        }
        // The pieces above could also be found in a broken document, so the JUnit report is
        // checked as a whole too.
        if (c.format == "junit") {
            test_support::expect_valid_junit(r.out, "isolated_checks.xml");
        }
    }
}

TEST(IsolatedChecks, BothStreamsAreCollectedWholeWhenAChildFloodsThem) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    const auto r =
        run_program(program_path(FIXTURE), {"--show-output", "--exact", "floods_both_streams"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string head = "---- floods_both_streams stdout ----\n";
    const std::string middle = "\n---- floods_both_streams stderr ----\n";
    const std::size_t mib = std::size_t{1} << 20;
    const std::size_t start = r.out.find(head);
    // Has to stop the test here: npos plus the length of the header would wrap round to a small
    // offset, and the checks below would look at unrelated text.
    ASSERT_NE(start, std::string::npos);
    const std::size_t out_begin = start + head.size();
    // The stderr header must begin exactly 100 * 1,048,576 = 104,857,600 bytes after the stdout
    // header ends; one byte lost or added on stdout moves it and the comparison fails. Comparing
    // to 0 also keeps the huge output out of the failure message.
    ASSERT_EQ(r.out.compare(out_begin + 100 * mib, middle.size(), middle), 0);
    const std::size_t err_begin = out_begin + 100 * mib + middle.size();
    // The first byte that is not an x must be the newline that opens the stderr header, which
    // proves that the bytes before it are all x. The second search does the same for stderr, and
    // needs something other than x to follow the flood.
    EXPECT_EQ(r.out.find_first_not_of('x', out_begin), out_begin + 100 * mib);
    EXPECT_EQ(r.out.find_first_not_of('x', err_begin), err_begin + 100 * mib);
}

TEST(IsolatedChecks, AChildNamingNoCheckIsAnErrorNeverAPass) {
    // TEST_INVOKE names the check a child is to run. Setting it here puts the test in the parent's
    // place, so the child's own streams and status can be seen directly.
    const auto r = run_program(program_path(FIXTURE), {}, with_env({{"TEST_INVOKE", "nothing"}}));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: invalid value \"nothing\" for TEST_INVOKE: expected the name of a check of "
              "this program\n");
}

TEST(IsolatedChecks, AChildThatPassesEndsWithItsOwnStatusAndWritesNothingOfItsOwn) {
    const auto r = run_program(program_path(FIXTURE), {}, with_env({{"TEST_INVOKE", "passes"}}));
    // A passing child ends with 50 and not 0. That is how the parent tells a check that ran to its
    // end from one that called exit(0), which is reported as "got unexpected return code 0".
    EXPECT_EQ(r.exit_code, 50);
    EXPECT_EQ(r.out, "passing along\n");
    EXPECT_EQ(r.err, "");
    const auto failed =
        run_program(program_path(FIXTURE), {}, with_env({{"TEST_INVOKE", "fails_assertion"}}));
    // A failed assertion ends the child by abort, so there is a signal to look at here and no exit
    // code of its own.
    EXPECT_EQ(failed.term_signal, SIGABRT);
}

// The pid a leftover process wrote, once the file holds it.
pid_t leftover_pid(const std::string& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Whether a process is gone, or only waits for its parent to collect it.
bool ended(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skip, state;
        // The third word of the stat file is the state: "1234 (sleep) Z ..." gives Z. A failed
        // read means the entry is gone. A zombie keeps its entry until its parent collects it, so
        // Z counts as ended as well.
        if (!(stat >> skip >> skip >> state) || state == "Z") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(IsolatedChecks, AHardLimitEndsTheWholeGroupAndTheRunGoesOn) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    const std::string file = ::testing::TempDir() + "isolated_leftover_limit";
    // A pid left in the file by an earlier run would otherwise be taken for this run's sleeper.
    // Removing a file that is not there is no error.
    std::filesystem::remove(file);
    const auto begun = std::chrono::steady_clock::now();
    const auto r = run_program(
        program_path(FIXTURE), {"--exact", "hangs_holding_its_output", "passes"},
        with_env({{"TARNWICK_HARD_TIME_LIMIT", "1s"}, {"ISOLATED_LEFTOVER_FILE", file}}));
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.out, "test passes ... ok\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "test hangs_holding_its_output ... FAILED\n")) << r.out;
    // The piece runs from the child's last line on stdout into the stderr block, so it shows both
    // that the output written before the limit is kept and that the parent's note is what stderr
    // begins with.
    EXPECT_TRUE(contains(r.out,
                         "left a sleeper behind\n"
                         "---- hangs_holding_its_output stderr ----\n"
                         "note: ended at its hard time limit of 1s\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "1 passed; 1 failed")) << r.out;
    // The limit, the grace after the polite stop, and no more.
    EXPECT_LT(took, std::chrono::seconds(10));
    const pid_t sleeper = leftover_pid(file);
    // Without this, a sleeper that was never started would give pid 0, and ended(0) would find no
    // such entry in /proc and report success.
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(ended(sleeper));
}

TEST(IsolatedChecks, FailFastEndsTheChildrenStillRunningTheSameWayEveryTime) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    const std::string file = ::testing::TempDir() + "isolated_leftover_fail_fast";
    // The two children race, and fails_assertion may fail before or after the other has left its
    // sleeper. The report must come out the same in all 15 rounds.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(file);
        // No hard time limit is set here, so it is fail-fast that has to end the hanging child.
        const auto r = run_program(program_path(FIXTURE),
                                   {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2",
                                    "--exact", "hangs_holding_its_output", "fails_assertion"},
                                   unstable({{"ISOLATED_LEFTOVER_FILE", file}}));
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_TRUE(contains(r.out, "test fails_assertion ... FAILED\n")) << r.out;
        // The name followed by " ..." is how a result line looks. The child that was cut short
        // gets none, and the summary below counts it neither as passed nor as failed.
        EXPECT_FALSE(contains(r.out, "hangs_holding_its_output ...")) << r.out;
        EXPECT_TRUE(contains(r.out, "0 passed; 1 failed")) << r.out;
        // The hanging child may not have got as far as leaving its sleeper.
        if (const pid_t sleeper = leftover_pid(file); sleeper > 0) {
            EXPECT_TRUE(ended(sleeper));
        }
    }
}

TEST(IsolatedChecks, AProgramGoneFromUnderTheRunFailsTheChecksAfterIt) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    const std::string copy = ::testing::TempDir() + "isolated_checks_copy";
    // The check deletes the program it is told to, so it gets a copy and the built fixture stays
    // in place for other tests. Overwriting lets the copy succeed when an earlier run left one
    // behind.
    std::filesystem::copy_file(program_path(FIXTURE), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // One worker makes the order fixed: early_removes_its_program runs first although it is named
    // second, and passes can then no longer be started. With more workers passes might be spawned
    // before the file is gone.
    const auto r =
        run_program(copy, {"--test-threads", "1", "--exact", "passes", "early_removes_its_program"},
                    with_env({{"ISOLATED_REMOVE_PROGRAM", copy}}));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.out, "test early_removes_its_program ... ok\n")) << r.out;
    // Code 2 is ENOENT. The check that removed the file still passes, because a running process on
    // Linux outlives the removal of its program file.
    EXPECT_TRUE(contains(r.out, "---- passes stdout ----\nnote: Failed to spawn " + copy +
                                    " as child for test: Os { code: 2, kind: NotFound, message: "
                                    "\"No such file or directory\" }\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "1 passed; 1 failed")) << r.out;
}

TEST(IsolatedChecks, InProcessAHardLimitEndsTheRunWithACompleteReport) {
    struct Case {
        std::string threads;
        // One worker never reaches the check after the one that hangs.
        std::string summary;
    };
    // With one worker the run ends inside hangs, so passes never starts and nothing has passed.
    // With two, the free worker goes on past hangs to passes, which gives one pass. In both cases
    // fails_assertion and hangs make the two failures.
    for (const Case& c : {Case{"1", "test result: FAILED. 0 passed; 2 failed;"},
                          Case{"2", "test result: FAILED. 1 passed; 2 failed;"}}) {
        SCOPED_TRACE(c.threads);
        const auto r =
            run_program(program_path(FIXTURE),
                        {"-Z", "unstable-options", "--force-run-in-process", "--test-threads",
                         c.threads, "--exact", "fails_assertion", "hangs", "passes"},
                        unstable({{"TARNWICK_HARD_TIME_LIMIT", "700ms"}}));
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_TRUE(contains(r.out, "test fails_assertion ... FAILED\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "test hangs ... FAILED\n")) << r.out;
        // In process the note lands in the check's stdout block, whereas for a child it is added
        // to the stderr block.
        EXPECT_TRUE(contains(r.out,
                             "---- hangs stdout ----\nnote: ended at its hard time limit "
                             "of 700ms\n"))
            << r.out;
        // The closing list of failures names the hung check too, so the report is complete
        // although that check never returned.
        EXPECT_TRUE(contains(r.out, "    fails_assertion\n    hangs\n")) << r.out;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
    }
}

TEST(IsolatedChecks, ALimitThatIsMalformedOrTooLongStopsTheRunBeforeItStarts) {
    // Some 294 years: past what the clock's deadlines hold, it would end every check at once.
    for (const std::string value : {"1.5s", "9300000000s", "9300000000000ms"}) {
        SCOPED_TRACE(value);
        const auto r = run_program(program_path(FIXTURE), {"passes"},
                                   with_env({{"TARNWICK_HARD_TIME_LIMIT", value}}));
        EXPECT_EQ(r.exit_code, 101);
        // Nothing on stdout: the run is refused before even its opening line is written.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "\ninvalid value \"" + value +
                                        "\" for TARNWICK_HARD_TIME_LIMIT: expected a whole number "
                                        "of seconds (30 or 30s) or of milliseconds (500ms), at "
                                        "most 3153600000s (100 years), or 0 for no limit\n"))
            << r.err;
    }
}

}  // namespace
