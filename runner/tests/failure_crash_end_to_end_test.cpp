// Checks that crash the process they run in: every check running then is named on standard
// error with the cause, what keeps the run's results hears of it exactly once, and the process
// still dies by the signal. The runner's own fatal notices that name the check stay as they are.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

using test_support::HINT;
const std::string TOO_MUCH = "memory allocation of 4611686018427387904 bytes failed";

// Sanitizer runtimes handle the faults that arrive as SIGSEGV, SIGBUS and SIGFPE themselves, and
// bring their own allocator; SIGABRT and SIGILL stay the runner's.
#if defined(TARNWICK_SANITIZER_RUNTIME)
constexpr bool SANITIZER_OWNS_FAULTS = true;
#else
constexpr bool SANITIZER_OWNS_FAULTS = false;
#endif

// The two ways a check runs in process: a thread of its own, or a worker reused from check to
// check.
const std::vector<std::optional<std::string>> IN_PROCESS_MODES = {std::nullopt, "1"};

struct Crash {
    RunResult run;
    std::string listened;  // what the fixture's crash listener recorded, one line per call
};

Crash run_crashing(const std::vector<std::string>& checks, const std::string& threads,
                   const std::optional<std::string>& reused) {
    const std::string record = testing::TempDir() + "crash_listener_" +
                               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                               std::to_string(getpid());
    std::remove(record.c_str());
    RunOptions options;
    options.env["CRASH_LISTENER_FILE"] = record;
    options.env["TARNWICK_REUSED_WORKERS"] = reused;
    // A crash that never came would leave a check waiting for it.
    options.time_limit = std::chrono::seconds(30);
    std::vector<std::string> args = {"--test-threads", threads, "--exact"};
    args.insert(args.end(), checks.begin(), checks.end());
    Crash crash{run_program(program_path("fixture_crashing_checks"), args, options), ""};
    crash.listened = read_file(record);
    return crash;
}

struct CrashCase {
    std::vector<std::string> checks;  // in table order
    std::string threads;
    bool sanitizer_owns;  // the sanitizer runtime handles this crash in its builds
    int signal;
    std::string err;
    std::string listened;
    // Lines of standard output the run still wrote. Only on threads of their own: a reused
    // worker takes the next check ahead of the run, which may crash before the run has written
    // the result before it.
    std::vector<std::string> reported;
};

TEST(CrashEndToEnd, EachRunningCheckIsNamedWithTheCauseAndTheProcessDiesByItsSignal) {
    const std::vector<CrashCase> cases = {
        {{"passes", "segfaults"},
         "1",
         true,
         SIGSEGV,
         "test segfaults crashed: signal 11 (SIGSEGV)\n",
         "signal 11 (SIGSEGV): segfaults\n",
         {"running 2 tests\n", "test passes ... ok\n", "test segfaults ... "}},
        {{"aborts"},
         "1",
         false,
         SIGABRT,
         "test aborts crashed: signal 6 (SIGABRT)\n",
         "signal 6 (SIGABRT): aborts\n",
         {}},
        {{"divides_by_zero"},
         "1",
         true,
         SIGFPE,
         "test divides_by_zero crashed: signal 8 (SIGFPE)\n",
         "signal 8 (SIGFPE): divides_by_zero\n",
         {}},
        {{"executes_an_illegal_instruction"},
         "1",
         false,
         SIGILL,
         "test executes_an_illegal_instruction crashed: signal 4 (SIGILL)\n",
         "signal 4 (SIGILL): executes_an_illegal_instruction\n",
         {}},
        // The notice names no check; the abort after it is no second cause.
        {{"fails_allocation"},
         "1",
         true,
         SIGABRT,
         TOO_MUCH + "\n" + HINT + "test fails_allocation crashed: " + TOO_MUCH + "\n",
         TOO_MUCH + ": fails_allocation\n",
         {}},
        // A thread the check started is the check's while the check runs.
        {{"segfaults_on_a_started_thread"},
         "1",
         true,
         SIGSEGV,
         "test segfaults_on_a_started_thread crashed: signal 11 (SIGSEGV)\n",
         "signal 11 (SIGSEGV): segfaults_on_a_started_thread\n",
         {}},
        // Every check running is named, the one whose thread crashed first.
        {{"segfaults_once_the_other_runs", "waits_for_the_crash"},
         "2",
         true,
         SIGSEGV,
         "test segfaults_once_the_other_runs crashed: signal 11 (SIGSEGV)\n"
         "test waits_for_the_crash crashed: signal 11 (SIGSEGV)\n",
         "signal 11 (SIGSEGV): segfaults_once_the_other_runs, waits_for_the_crash\n",
         {}},
        // A thread left behind by a check that has had its result crashes for no check: only
        // the check running then is named.
        {{"leaves_a_thread_that_segfaults", "waits_for_the_crash"},
         "1",
         true,
         SIGSEGV,
         "test waits_for_the_crash crashed: signal 11 (SIGSEGV)\n",
         "signal 11 (SIGSEGV): waits_for_the_crash\n",
         {"test leaves_a_thread_that_segfaults ... ok\n"}},
    };
    for (const auto& reused : IN_PROCESS_MODES) {
        for (const CrashCase& c : cases) {
            SCOPED_TRACE(c.checks.front() + (reused ? " on reused workers" : ""));
            if (SANITIZER_OWNS_FAULTS && c.sanitizer_owns) {
                continue;
            }
            const Crash crash = run_crashing(c.checks, c.threads, reused);
            EXPECT_FALSE(crash.run.timed_out);
            EXPECT_EQ(crash.run.term_signal, c.signal) << crash.run.err;
            EXPECT_EQ(crash.run.err, c.err);
            EXPECT_EQ(crash.listened, c.listened);
            for (const std::string& line : reused ? std::vector<std::string>{} : c.reported) {
                EXPECT_NE(crash.run.out.find(line), std::string::npos) << line << crash.run.out;
            }
            EXPECT_EQ(crash.run.out.find("test result"), std::string::npos) << crash.run.out;
        }
    }
}

TEST(CrashEndToEnd, FatalNoticesThatNameTheCheckStayAsTheyAreAndStillTellTheCause) {
    SKIP_WITHOUT_TELLING_OVERFLOW();
    const std::string non_unwinding = "thread caused non-unwinding panic. aborting.\n";
    for (const auto& reused : IN_PROCESS_MODES) {
        SCOPED_TRACE(reused ? "on reused workers" : "on threads of their own");
        const Crash failed = run_crashing({"fails_where_unwinding_stops"}, "1", reused);
        EXPECT_EQ(failed.run.term_signal, SIGABRT);
        EXPECT_TRUE(failed.run.err.ends_with("\n" + non_unwinding)) << failed.run.err;
        EXPECT_EQ(failed.run.err.find("crashed"), std::string::npos) << failed.run.err;
        EXPECT_EQ(failed.listened,
                  "panic in a function that cannot unwind: fails_where_unwinding_stops\n");

        if (SANITIZER_OWNS_FAULTS) {
            continue;  // the sanitizer runtime handles the overflow's fault
        }
        const Crash overflow = run_crashing({"overflows"}, "1", reused);
        EXPECT_EQ(overflow.run.term_signal, SIGABRT);
        EXPECT_EQ(normalize(overflow.run.err),
                  "\nthread 'overflows' (TID) has overflowed its stack\n"
                  "fatal runtime error: stack overflow, aborting\n");
        EXPECT_EQ(overflow.listened, "stack overflow: overflows\n");
    }
}

TEST(CrashEndToEnd, AHandlerTheProgramInstalledFirstStaysInCharge) {
    for (const auto& [check, status] :
         std::vector<std::pair<std::string, int>>{{"aborts", 4}, {"segfaults", 3}}) {
        if (SANITIZER_OWNS_FAULTS && check == "segfaults") {
            continue;  // the sanitizer runtime stops the null store before it faults
        }
        const RunResult r =
            run_program(program_path("fixture_own_crash_handler"), {"--exact", check});
        EXPECT_EQ(r.exit_code, status) << check << ": " << r.err;
        EXPECT_EQ(r.err, "the program's own handler\n") << check;
    }
}

// The parent names a crashed child's check and its signal; the child adds nothing, and its own
// abort, the way it tells the parent of a failure, is never taken for a crash.
TEST(CrashEndToEnd, ACheckInAChildProcessIsNamedByItsParentAlone) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    RunOptions options;
    options.env["ALLOW_UNSTABLE"] = "1";
    const RunResult r = run_program(
        program_path("fixture_isolated_checks"),
        {"--test-threads", "1", "--exact", "aborts", "fails_assertion", "segfaults"}, options);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    EXPECT_EQ(r.out.find("crashed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("crashed"), std::string::npos) << r.err;
    for (const std::string_view line :
         {"test aborts ... FAILED\n", "test fails_assertion ... FAILED\n",
          "test segfaults ... FAILED\n", "test result: FAILED. 0 passed; 3 failed;"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    if (!SANITIZER_OWNS_FAULTS) {
        EXPECT_NE(r.out.find("note: child process exited with signal 11"), std::string::npos)
            << r.out;
    }
}

}  // namespace
