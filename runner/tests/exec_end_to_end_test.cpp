// Whole programs: capture, worker threads, ordering, the long-running notice and the worker
// count read from the environment.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/concat.hpp"
#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

using test_support::HINT;

// The notice with its thread id and its source position (which moves with every edit of the
// file) replaced; a position in any other file stays as it is and fails the comparison.
std::string located(const std::string& notice, const std::string& file) {
    return std::regex_replace(normalize(notice), std::regex(file + ":[0-9]+:[0-9]+:"), "LOCATION:");
}

TEST(ExecEndToEnd, CaptureHoldsBothStreamsAndStartedThreadsInPrintOrder) {
    const auto r = run_program(program_path("fixture_exec_checks"),
                               {"--show-output", "--test-threads", "1", "prints"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "") << "captured text never reaches the terminal";
    test_support::expect_golden("exec_capture_show_output.txt", normalize(r.out));
}

TEST(ExecEndToEnd, OneWorkerWritesTheNameBeforeTheCheckRuns) {
    // Without capture the check prints straight through, between its name and its result.
    const auto r =
        run_program(program_path("fixture_exec_checks"), {"--nocapture", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "to stderr 2\n");
    test_support::expect_golden("exec_one_worker_no_capture.txt", normalize(r.out));
}

TEST(ExecEndToEnd, WorkerThreadsAreNamedAfterTheirChecksWithTheConfiguredStack) {
    struct Case {
        std::optional<std::string> min_stack;
        std::string stack_line;
    };
    std::vector<Case> cases = {
        {std::nullopt, "stack: 2097152\n"},
        {"abc", "stack: 2097152\n"},
        {"+3000000", "stack: 3000000\n"},
    };
#if !defined(TARNWICK_THREAD_SANITIZER)
    // The thread sanitizer's runtime enlarges small stacks beyond the platform's minimum.
    // The platform's minimum, 16 KiB at least.
    cases.push_back(
        {"1", "stack: " + std::to_string(std::max<long>(16384, PTHREAD_STACK_MIN)) + "\n"});
#endif
    for (const auto& c : cases) {
        RunOptions options;
        options.env["MIN_STACK"] = c.min_stack;
        const auto r =
            run_program(program_path("fixture_exec_checks"),
                        {"--show-output", "--test-threads", "1", "reports_thread"}, options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("---- reports_thread stdout ----\nthread: reports_thread\n"
                             "os name: reports_thread\n" +
                             c.stack_line),
                  std::string::npos)
            << r.out;
    }
}

TEST(ExecEndToEnd, NoThreadForNowRunsTheCheckOnTheMainThreadStillCaptured) {
    RunOptions options;
    options.env["MIN_STACK"] = "1125899906842624";  // 2^50: no thread can get such a stack
    const auto r = run_program(program_path("fixture_exec_checks"),
                               {"--show-output", "--test-threads", "2"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("---- prints_both stdout ----\nto stdout 1\nto stderr 2\nto stdout 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("---- reports_thread stdout ----\nthread: main\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test result: ok. 3 passed;"), std::string::npos) << r.out;
}

// However a check starts a thread, the thread belongs to the check: it prints into the check's
// capture, and a failure or an exception that ends it writes its notice there and fails the
// check, whose own thread goes on. std::async hands the failure back through get() instead.
TEST(ExecEndToEnd, ThreadsAChecksStartsPrintIntoItsCaptureAndFailIt) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    const auto r = run_program(
        program_path("fixture_spawned_threads"),
        {"--show-output", "--test-threads", "1", "--skip", "overflows", "--skip", "small_stack"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "") << "captured text never reaches the terminal";
    const std::string out = located(r.out, "runner/tests/fixtures/spawned_threads.cpp");
    const std::string failed_in_thread =
        "before the thread\nthe thread asserts\n\nthread '<unnamed>' (TID) panicked at "
        "LOCATION:\nassertion `left == right` failed\n  left: 2\n right: 3\n";
    const std::string threw =
        "\nuncaught exception of type `std::runtime_error`: thrown in the "
        "thread\n";
    for (const std::string way : {"async", "jthread", "pthread", "std_thread"}) {
        EXPECT_NE(out.find("\n---- " + way +
                           "_prints stdout ----\nbefore the thread\nprinted in the thread\n"
                           "after the thread\n\n"),
                  std::string::npos)
            << way << "\n"
            << out;
        EXPECT_NE(out.find("test " + way + "_prints ... ok"), std::string::npos) << way;
        // The checks run in table order, so the first notice of the run, the one with the hint,
        // is that of async_fails.
        const bool via_future = way == "async";
        const std::string fails_block = test_support::concat(
            failed_in_thread, via_future ? HINT : std::string("after the thread\n"), "\n");
        // An exception's notice points at the check's row: its throw site is unknown.
        const std::string throws_block = test_support::concat(
            "before the thread\nthe thread throws\n\nthread '",
            via_future ? way + "_throws" : std::string("<unnamed>"),
            "' (TID) panicked at LOCATION:", threw, via_future ? "" : "after the thread\n", "\n");
        for (const auto& [check, block] :
             {std::pair{way + "_fails", fails_block}, std::pair{way + "_throws", throws_block}}) {
            EXPECT_NE(out.find(test_support::concat("\n---- ", check, " stdout ----\n", block)),
                      std::string::npos)
                << check << "\n"
                << out;
            EXPECT_NE(out.find("test " + check + " ... FAILED"), std::string::npos) << check;
        }
    }
    EXPECT_NE(out.find("test result: FAILED. 4 passed; 8 failed;"), std::string::npos) << out;
}

// A thread of a check that ends itself (pthread_exit) or is cancelled unwinds through the
// boundary it runs behind, which lets it end the thread: the check goes on and passes, and the
// process is not aborted for an unwinding that was caught and not rethrown. One check at a time:
// ThreadSanitizer reports a race in the overflow guard's thread table when threads of two checks
// that end early end at once, which is not what this shows.
TEST(ExecEndToEnd, ThreadsThatEndEarlyEndOnlyThemselves) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    const auto r =
        run_program(program_path("fixture_thread_ends"), {"--show-output", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("---- std_thread_exits stdout ----\nthe thread ends itself\n"
                         "after the thread\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("---- pthread_cancelled stdout ----\nafter the thread\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test result: ok. 2 passed;"), std::string::npos) << r.out;
}

// A trace names its frames from the debug information, which needs far more stack than a thread
// of the smallest size has; the failing thread's own stack must not be what it runs on.
TEST(ExecEndToEnd, TraceOfAFailureOnTheSmallestThreadStack) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
#if defined(TARNWICK_SANITIZER_RUNTIME)
    GTEST_SKIP() << "the sanitizer runtime's own frames need more than the smallest thread stack";
#endif
    RunOptions options;
    options.env["BACKTRACE"] = "1";
    const auto r = run_program(program_path("fixture_spawned_threads"),
                               {"--exact", "small_stack_fails"}, options);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("right: 3\nstack backtrace:\n"), std::string::npos) << r.out;
    // GCC names the frame "fails" from its debug information; clang, and a build without it,
    // keep its anonymous namespace. Only debug information gives the frame its position.
#ifdef TEST_WITHOUT_DEBUG_INFO
    const std::string frame_end = "\n";
#else
    const std::string frame_end = "\n             at ";
#endif
    EXPECT_TRUE(r.out.find(": fails" + frame_end) != std::string::npos ||
                r.out.find(": (anonymous namespace)::fails" + frame_end) != std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test small_stack_fails ... FAILED"), std::string::npos) << r.out;
}

// Check code in a library loaded with dlopen: a thread the library starts with std::thread is
// followed like any other; one started past the runner (the C library's own thread start, as a
// library built without the runner does) cannot be, so its failure ends that thread and fails the
// check with a note on standard error. Neither ends the run.
TEST(ExecEndToEnd, ThreadsOfALoadedLibraryFailTheirCheckAndTheRunGoesOn) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    const auto r =
        run_program(program_path("fixture_loads_thread_library"), {"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101) << r.err;
    const std::string out = located(r.out, "runner/tests/fixtures/loaded/thread_library.cpp");
    EXPECT_NE(out.find("---- library_thread_fails stdout ----\nbefore the library\n"
                       "the library's thread asserts\n\nthread '<unnamed>' (TID) panicked at "
                       "LOCATION:\nassertion `left == right` failed\n  left: 2\n right: 3\n"
                       "after the library\n"),
              std::string::npos)
        << out;
    for (const std::string line :
         {"test library_thread_fails ... FAILED\n", "FAILED\ntest passes ... ok\n",
          "test result: FAILED. 1 passed; 2 failed;"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_NE(out.find("test foreign_thread_fails ... "), std::string::npos) << out;
    const std::string err = located(r.err, "runner/tests/fixtures/loaded/thread_library.cpp");
    EXPECT_NE(err.find(") panicked at LOCATION:\nassertion `left == right` failed\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("note: nothing catches a failure on this thread (the runner did not start "
                       "it), so it ends this thread and fails the checks that are running\n"),
              std::string::npos)
        << err;
}

// A library built without the runner, linked with the program or loaded with dlopen, that runs
// a check's work on a thread it starts itself, by pthread_create or std::thread: the thread is
// followed as the check's own would be. Its failed assertion fails that check alone, with its
// notice and its std::cout in the check's capture, and the run goes on.
TEST(ExecEndToEnd, ThreadsThatALibraryWithoutTheRunnerStartsAreFollowed) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        const auto r =
            run_program(program_path("fixture_uses_foreign_threads"), {"--test-threads", workers});
        EXPECT_EQ(r.exit_code, 101) << r.err;
        EXPECT_EQ(r.err, "") << "nothing reaches the terminal, and no thread goes unfollowed";
        const std::string out =
            located(r.out, "runner/tests/fixtures/foreign/uses_thread_library.cpp");
        for (const char* check : {"linked_pthread_fails", "linked_std_thread_fails",
                                  "loaded_pthread_fails", "loaded_std_thread_fails"}) {
            EXPECT_NE(out.find(std::string("---- ") + check +
                               " stdout ----\nbefore\nthe library's thread prints\n\nthread "
                               "'<unnamed>' (TID) panicked at LOCATION:\nassertion `left == "
                               "right` failed\n  left: 2\n right: 3\n"),
                      std::string::npos)
                << check << "\n"
                << out;
            EXPECT_NE(out.find(std::string("test ") + check + " ... FAILED\n"), std::string::npos)
                << check;
        }
        EXPECT_NE(out.find("test passes ... ok\n"), std::string::npos) << out;
        EXPECT_NE(out.find("test result: FAILED. 1 passed; 4 failed;"), std::string::npos) << out;
    }
}

TEST(ExecEndToEnd, StackOverflowInAThreadAChecksStartsNamesThatThread) {
    SKIP_WITHOUT_TELLING_OVERFLOW();
#if defined(TARNWICK_SANITIZER_RUNTIME)
    GTEST_SKIP() << "the sanitizer runtime handles faults in this build";
#endif
    for (const std::string way : {"async", "jthread", "pthread", "std_thread"}) {
        const auto r =
            run_program(program_path("fixture_spawned_threads"), {"--exact", way + "_overflows"});
        EXPECT_EQ(r.term_signal, SIGABRT) << way;
        EXPECT_EQ(r.out, "\nrunning 1 test\n") << way;
        EXPECT_EQ(normalize(r.err),
                  "\nthread '<unknown>' (TID) has overflowed its stack\n"
                  "fatal runtime error: stack overflow, aborting\n")
            << way;
    }
}

TEST(ExecEndToEnd, ThreadStartRejectedStopsTheRunner) {
    RunOptions options;
    options.env["MIN_STACK"] = "18446744073709547520";  // accepted as a size, refused at start
    const auto r = run_program(program_path("fixture_exec_checks"),
                               {"--test-threads", "1", "reports_thread"}, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "\nrunning 1 test\ntest reports_thread ... ");
    EXPECT_EQ(located(r.err, "runner/src/exec/worker.cpp"),
              "\nthread 'main' (TID) panicked at LOCATION:\n"
              "failed to spawn thread to run test: Invalid argument (os error 22)\n" +
                  HINT);
}

TEST(ExecEndToEnd, LongRunningNoticeOnlyWithSeveralWorkers) {
    const auto several = run_program(program_path("fixture_exec_slow"), {"--test-threads", "2"});
    EXPECT_EQ(several.exit_code, 0);
    test_support::expect_golden("exec_slow_notice.txt", normalize(several.out));

    const auto one = run_program(program_path("fixture_exec_slow"), {"--test-threads", "1"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(occurrences(one.out, "has been running"), 0u) << one.out;
}

TEST(ExecEndToEnd, MalformedTestThreadsStopsBeforeTheRunStarts) {
    for (const std::string value : {"0", "abc", " 2", "", "-1", "18446744073709551616"}) {
        RunOptions options;
        options.env["TEST_THREADS"] = value;
        const auto r = run_program(program_path("fixture_exec_checks"), {}, options);
        EXPECT_EQ(r.exit_code, 101) << "'" << value << "'";
        EXPECT_EQ(r.out, "") << "'" << value << "'";
        EXPECT_EQ(
            located(r.err, "runner/src/cli/parse.cpp"),
            test_support::concat("\nthread 'main' (TID) panicked at LOCATION:\nTEST_THREADS is `",
                                 value, "`, should be a positive integer.\n", HINT))
            << "'" << value << "'";
    }
}

TEST(ExecEndToEnd, TestThreadsAcceptedOrNeverRead) {
    struct Case {
        std::string value;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"+2", {}},
        {"1", {}},
        {"abc", {"--test-threads", "2"}},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.env["TEST_THREADS"] = c.value;
        const auto r = run_program(program_path("fixture_exec_checks"), c.args, options);
        EXPECT_EQ(r.exit_code, 0) << c.value << "\n" << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("test result: ok. 3 passed;"), std::string::npos) << r.out;
    }
}

}  // namespace
