// Checks run on worker threads reused from check to check: each still fails alone behind its own
// boundary, with its own capture and its own name, while thread-local values and thread ids
// carry over; and a worker that cannot be reused (its check called exit(), or the run abandoned
// it) is replaced or left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::block_of;
using test_support::entry_names;
using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

const std::string REUSING = "fixture_reused_workers_built_in";
const std::string NOT_REUSING = "fixture_reused_workers";
const std::string CHECKS_FILE = "runner/tests/fixtures/reused_workers.cpp";

RunOptions with_env(std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.env = std::move(env);
    // A run that waited for a check that sleeps would take half a minute.
    options.time_limit = std::chrono::seconds(20);
    return options;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// What a check of the fixture noted about its thread: how many checks the thread had run, its id
// and its name for the system.
struct ThreadNote {
    unsigned checks_run = 0;
    std::string thread_id;
    std::string system_name;
};

std::optional<ThreadNote> thread_note(const std::string& out, const std::string& check) {
    static const std::regex NOTE(
        R"(checks run on this thread: ([0-9]+); thread id ([0-9]+); system name ([^\n]*)\n)");
    const std::string block = block_of(out, check);
    std::smatch match;
    if (!std::regex_search(block, match, NOTE)) {
        return std::nullopt;
    }
    return ThreadNote{static_cast<unsigned>(std::stoul(match[1])), match[2], match[3]};
}

const std::vector<std::string> FIRST_FOUR = {"--test-threads",
                                             "1",
                                             "--show-output",
                                             "--exact",
                                             "a_notes_its_thread",
                                             "b_fails",
                                             "c_passes_after_a_failure",
                                             "d_prints_from_its_own_thread"};

TEST(ReusedWorkers, EachCheckFailsAloneWithItsOwnCaptureAndName) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    const RunResult r = run_program(program_path(REUSING), FIRST_FOUR, with_env({}));
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "") << "with capture on, the notice stays in the check's output";
    EXPECT_TRUE(contains(r.out,
                         "test b_fails ... FAILED\n"
                         "test c_passes_after_a_failure ... ok\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "3 passed; 1 failed;")) << r.out;
    // The failure unwound to the check's boundary and its notice names the check, not the
    // thread's earlier check.
    const std::string failed = normalize(block_of(r.out, "b_fails"));
    EXPECT_TRUE(contains(failed, "\nthread 'b_fails' (TID) panicked at " + CHECKS_FILE)) << failed;
    EXPECT_FALSE(contains(block_of(r.out, "c_passes_after_a_failure"), "panicked")) << r.out;
    // What a thread the check started printed is in that check's output, and only there.
    EXPECT_TRUE(contains(block_of(r.out, "d_prints_from_its_own_thread"),
                         "printed by a thread the check started\n"))
        << r.out;
    EXPECT_EQ(r.out.find("printed by a thread the check started"),
              r.out.rfind("printed by a thread the check started"))
        << r.out;
}

TEST(ReusedWorkers, AnyOtherWordStopsTheRunBeforeItStarts) {
    for (const std::string value : {"flase", "2", "enabled"}) {
        SCOPED_TRACE(value);
        const RunResult r = run_program(program_path(REUSING), FIRST_FOUR,
                                        with_env({{"TARNWICK_REUSED_WORKERS", value}}));
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "\ninvalid value \"" + value +
                                        "\" for TARNWICK_REUSED_WORKERS: expected 1, true, yes or "
                                        "on, or 0, false, no, off or nothing\n"))
            << r.err;
    }
}

// Debuggers see a reused worker by one name; a thread of its own bears its check's, cut to the
// system's 15 bytes.
TEST(ReusedWorkers, ThreadLocalsTheThreadIdAndTheSystemNameCarryOverOnlyWhenReused) {
    struct Case {
        std::string program;
        std::optional<std::string> variable;  // TARNWICK_REUSED_WORKERS
        bool reused;
    };
    const Case cases[] = {
        {NOT_REUSING, std::nullopt, false},
        {NOT_REUSING, "1", true},
        {NOT_REUSING, "Yes", true},
        {NOT_REUSING, "false", false},
        {REUSING, std::nullopt, true},
        {REUSING, "0", false},
        // Words that mean off turn reuse off, whatever the build says.
        {REUSING, "false", false},
        {REUSING, "NO", false},
        {REUSING, "off", false},
        {REUSING, "", false},
        {REUSING, "on", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " TARNWICK_REUSED_WORKERS=" + c.variable.value_or("(unset)"));
        const RunResult r = run_program(program_path(c.program), FIRST_FOUR,
                                        with_env({{"TARNWICK_REUSED_WORKERS", c.variable}}));
        EXPECT_EQ(r.exit_code, 101);
        const std::string checks[] = {"a_notes_its_thread", "b_fails", "c_passes_after_a_failure",
                                      "d_prints_from_its_own_thread"};
        std::optional<ThreadNote> first;
        for (unsigned i = 0; i < 4; ++i) {
            const std::optional<ThreadNote> note = thread_note(r.out, checks[i]);
            ASSERT_TRUE(note) << checks[i] << "\n" << r.out;
            EXPECT_EQ(note->checks_run, c.reused ? i + 1 : 1) << checks[i];
            EXPECT_EQ(note->system_name, c.reused ? "reused worker" : checks[i].substr(0, 15))
                << checks[i];
            if (!first) {
                first = note;
            } else {
                EXPECT_EQ(note->thread_id == first->thread_id, c.reused) << checks[i];
            }
        }
    }
}

TEST(ReusedWorkers, ShortTraceEndsAtTheCheckItself) {
    const RunResult r = run_program(
        program_path(REUSING), {"--test-threads", "1", "--exact", "a_notes_its_thread", "b_fails"},
        with_env({{"BACKTRACE", "1"}}));
    const std::string block = block_of(r.out, "b_fails");
    const std::vector<std::string> names = entry_names(block);
    ASSERT_FALSE(names.empty()) << block;
    EXPECT_TRUE(contains(names.back(), "b_fails")) << block;
    EXPECT_FALSE(contains(block, "[... omitted")) << block;
}

TEST(ReusedWorkers, AWorkerWhoseCheckCalledExitIsReplaced) {
    SKIP_WITHOUT_CATCHING_EXIT();
    const RunResult r = run_program(program_path(REUSING),
                                    {"--test-threads", "1", "--show-output", "--exact",
                                     "e_calls_exit", "f_passes_after_an_exit"},
                                    with_env({}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(contains(r.out,
                         "test e_calls_exit ... FAILED\n"
                         "test f_passes_after_an_exit ... ok\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "note: the check called exit(7) while the run was in progress"))
        << r.out;
    // The next check runs on a new thread: the old one never comes back from exit().
    const std::optional<ThreadNote> after = thread_note(r.out, "f_passes_after_an_exit");
    ASSERT_TRUE(after) << r.out;
    EXPECT_EQ(after->checks_run, 1u);
    EXPECT_TRUE(contains(r.out, "1 passed; 1 failed;")) << r.out;
}

TEST(ReusedWorkers, ARunThatStopsEarlyDoesNotWaitForABusyWorker) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string expected;
    };
    const Case cases[] = {
        {"fail-fast",
         {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2", "--exact", "b_fails",
          "s_sleeps"},
         {{"ALLOW_UNSTABLE", "1"}},
         "test b_fails ... FAILED\n"},
        {"hard limit, one worker",
         {"--test-threads", "1", "--exact", "a_notes_its_thread", "s_sleeps"},
         {{"TARNWICK_HARD_TIME_LIMIT", "300ms"}},
         "---- s_sleeps stdout ----\nnote: ended at its hard time limit of 300ms\n"},
        {"hard limit, two workers",
         {"--test-threads", "2", "--exact", "a_notes_its_thread", "s_sleeps"},
         {{"TARNWICK_HARD_TIME_LIMIT", "300ms"}},
         "---- s_sleeps stdout ----\nnote: ended at its hard time limit of 300ms\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_program(program_path(REUSING), c.args, with_env(c.env));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_TRUE(contains(r.out, c.expected)) << r.out;
        EXPECT_TRUE(contains(r.out, "\ntest result: FAILED.")) << r.out;
        EXPECT_FALSE(contains(r.out, "test s_sleeps ... ok")) << r.out;
    }
}

// The workers start the checks that come next before the run gets to them. What the run reports
// is still what it would be had each started in its turn: the same text and the same document
// at one worker, past the hundred checks that are more than the workers take ahead at once.
TEST(ReusedWorkers, ChecksStartedAheadAreReportedAsIfStartedInTurn) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"default format", {"--test-threads", "1", "many_"}},
        {"document",
         {"--test-threads", "1", "-Z", "unstable-options", "--format", "json", "many_"}},
        {"passing output shown", {"--test-threads", "1", "--show-output", "many_"}},
    };
    const std::map<std::string, std::optional<std::string>> env = {{"ALLOW_UNSTABLE", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult plain = run_program(program_path(NOT_REUSING), c.args, with_env(env));
        const RunResult reused = run_program(program_path(REUSING), c.args, with_env(env));
        EXPECT_EQ(reused.exit_code, 101);
        EXPECT_EQ(plain.exit_code, 101);
        EXPECT_TRUE(contains(plain.out, "many_099")) << plain.out;
        EXPECT_EQ(normalize(reused.out), normalize(plain.out));
        EXPECT_EQ(reused.err, plain.err);
    }
}

// Where starting a check early would show, none is: without capture its output would come
// before the run announces it, and after the first failure under --fail-fast no check may run.
TEST(ReusedWorkers, NoCheckStartsAheadWhereItWouldShow) {
    const RunResult shown = run_program(
        program_path(REUSING), {"--test-threads", "1", "--nocapture", "many_"}, with_env({}));
    EXPECT_EQ(shown.exit_code, 101);
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many_%03d", i);
        EXPECT_TRUE(contains(shown.out, "test " + std::string(name) + " ... ran\n")) << name << "\n"
                                                                                     << shown.out;
    }

    const std::string trail = ::testing::TempDir() + "reused_workers_fail_fast_trail";
    std::remove(trail.c_str());
    const RunResult stopped =
        run_program(program_path(REUSING),
                    {"-Z", "unstable-options", "--fail-fast", "--test-threads", "1", "many_"},
                    with_env({{"ALLOW_UNSTABLE", "1"}, {"REUSED_TRAIL_FILE", trail}}));
    EXPECT_EQ(stopped.exit_code, 101);
    EXPECT_TRUE(contains(stopped.out, "test many_050 ... FAILED\n")) << stopped.out;
    const std::string ran = test_support::read_file(trail);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 51) << "checks many_000 to many_050 only";
    std::remove(trail.c_str());
}

// A worker is woken or started only while the run waits for a check no worker has taken. Checks
// that must all run at once still get a worker each, whether they were started ahead of the run
// or handed over one at a time (without capture).
TEST(ReusedWorkers, ChecksThatNeedEveryWorkerGetThemAll) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--test-threads", "4", "together_"},
          std::vector<std::string>{"--test-threads", "4", "--nocapture", "together_"}}) {
        SCOPED_TRACE(args[2]);
        const RunResult r = run_program(program_path(REUSING), args, with_env({}));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "test result: ok. 4 passed; 0 failed;")) << r.out;
    }
}

TEST(ReusedWorkers, StackOverflowMessageNamesTheCheckTheThreadRunsNow) {
    SKIP_WITHOUT_TELLING_OVERFLOW();
#if defined(TARNWICK_SANITIZER_RUNTIME)
    GTEST_SKIP() << "the sanitizer runtime handles faults in this build";
#endif
    const RunResult r = run_program(
        program_path(REUSING),
        {"--test-threads", "1", "--exact", "a_notes_its_thread", "z_overflows"}, with_env({}));
    EXPECT_EQ(r.term_signal, SIGABRT);
    EXPECT_EQ(normalize(r.err),
              "\nthread 'z_overflows' (TID) has overflowed its stack\n"
              "fatal runtime error: stack overflow, aborting\n");
}

}  // namespace
