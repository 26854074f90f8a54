// Whole programs that fail: notices in captured output and on standard error, stack traces by
// BACKTRACE, and every path on which the failure machinery gives up and aborts.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/concat.hpp"
#include "support/debug_info.hpp"
#include "support/golden.hpp"
#include "support/library_texts.hpp"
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

using test_support::HINT;
// Closes a short trace and no other form, so the tests use it at the end of a notice to tell a
// short trace from a full one.
const std::string SHORT_NOTE =
    "note: Some details are omitted, run with `BACKTRACE=full` for a verbose backtrace.\n";
const std::string NON_UNWINDING = "thread caused non-unwinding panic. aborting.\n";
// Notices name the checks' positions in this fixture, and the tests below spell out the lines,
// such as `:20:5:` for `alpha_fails`. Moving code in the fixture means changing them here.
const std::string CHECKS_FILE = "runner/tests/fixtures/failure_checks.cpp";

// Sanitizer runtimes install their own fault handlers and allocator, so the overflow handler and
// the allocation-failure notice stand aside in those builds.
#if defined(TARNWICK_SANITIZER_RUNTIME)
constexpr bool SANITIZER_OWNS_FAULTS = true;
#else
constexpr bool SANITIZER_OWNS_FAULTS = false;
#endif

RunResult run_checks(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(program_path("fixture_failure_checks"), args, options);
}

// Options that set BACKTRACE for the program under test. To leave the variable unset, pass default
// options instead of a null value.
RunOptions with_backtrace(const char* value) {
    RunOptions options;
    options.env["BACKTRACE"] = value;
    return options;
}

// Whether `text` holds `before` directly followed by the start of a full trace: its first entry
// with the frame's address, right-aligned in 18 columns.
bool followed_by_full_trace(const std::string& text, const std::string& before) {
    // A missing `before` has to be caught first: adding its length to `npos` would wrap round to a
    // small offset and search the wrong text. The 18 columns hold `0x` and up to 16 hexadecimal
    // digits, with spaces in front of shorter addresses. A short trace has a function name
    // directly after `0: ` and does not match.
    const auto at = text.find(before);
    return at != std::string::npos &&
           std::regex_search(text.substr(at + before.size()),
                             std::regex(R"(^stack backtrace:\n   0: [ 0-9a-fx]{18} - )"));
}

TEST(FailureEndToEnd, EachFailingCheckHasItsNoticeAndOnlyTheFirstHasTheHint) {
    // With one worker `alpha_fails` fails before `beta_fails`, so it is certain which of the two
    // blocks carries the hint.
    const RunResult r =
        run_checks({"--test-threads", "1", "--exact", "alpha_fails", "beta_fails", "gamma_passes"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "") << "with capture on, notices stay in the captured output";
    EXPECT_EQ(normalize(block_of(r.out, "alpha_fails")),
              "alpha output\n\nthread 'alpha_fails' (TID) panicked at " + CHECKS_FILE +
                  ":20:5:\nalpha failed\n" + HINT);
    // The second line of the message is kept as it is, and the block ends there without a hint,
    // since the program has already given it once.
    EXPECT_EQ(normalize(block_of(r.out, "beta_fails")), "\nthread 'beta_fails' (TID) panicked at " +
                                                            CHECKS_FILE +
                                                            ":30:5:\nbeta failed\nsecond line\n");
}

TEST(FailureEndToEnd, WithCaptureOffTheNoticeGoesToStandardError) {
    const RunResult r = run_checks({"--nocapture", "--exact", "alpha_fails"});
    EXPECT_EQ(r.exit_code, 101);
    // The text is the same as in a captured block, hint included, but without `alpha output`,
    // which is not part of the notice.
    EXPECT_EQ(normalize(r.err), "\nthread 'alpha_fails' (TID) panicked at " + CHECKS_FILE +
                                    ":20:5:\nalpha failed\n" + HINT);
    EXPECT_EQ(r.out.find("panicked"), std::string::npos) << r.out;
}

TEST(FailureEndToEnd, ShortTraceRunsFromTheFailureEntryToTheCheckAndNoFurther) {
    SKIP_WITHOUT_DEBUG_INFO();
    SKIP_WITHOUT_SCOPED_RUNNER_FRAMES();
    RunOptions options = with_backtrace("1");
    // The last expectation of this test needs this directory: it looks for a path starting with
    // `./`.
    options.cwd = TEST_SOURCE_DIR;
    const RunResult r = run_checks({"--exact", "alpha_fails"}, options);
    EXPECT_EQ(r.exit_code, 101);
    const std::string block = block_of(r.out, "alpha_fails");
    // Entry 0 is the function that raises the failure. The reporter's own frames, which lie
    // further in and appear in a full trace, must not come before it.
    const std::string header =
        "\nthread 'alpha_fails' (TID) panicked at " + CHECKS_FILE +
        ":20:5:\nalpha failed\nstack backtrace:\n   0: tarnwick::runner::raise_failure\n";
    EXPECT_TRUE(normalize(block).starts_with("alpha output\n" + header)) << block;
    EXPECT_TRUE(block.ends_with(SHORT_NOTE)) << block;
    const std::vector<std::string> names = entry_names(block);
    // The checks below count back from the end. With only two names, `names.size() - 3` would wrap
    // round to a huge index, so the test has to stop here.
    ASSERT_GE(names.size(), 3u) << block;
    // The check's own frames, innermost first, and the check's function last of all.
    EXPECT_NE(names[names.size() - 3].find("fail_alpha_helper"), std::string::npos) << block;
    EXPECT_NE(names[names.size() - 2].find("alpha_check"), std::string::npos) << block;
    EXPECT_NE(names[names.size() - 1].find("alpha_fails"), std::string::npos) << block;
    // No marker for left-out frames may appear, although the trace is cut at both ends.
    EXPECT_EQ(block.find("[... omitted"), std::string::npos) << block;
    // Run from the source tree, paths under it are shown relative to it.
    EXPECT_NE(block.find("             at ./" + CHECKS_FILE + ":"), std::string::npos) << block;
}

TEST(FailureEndToEnd, FullTraceShowsEveryFrameWithAddresses) {
    SKIP_WITHOUT_DEBUG_INFO();
    SKIP_WITHOUT_SCOPED_RUNNER_FRAMES();
    const RunResult r = run_checks({"--exact", "alpha_fails"}, with_backtrace("full"));
    const std::string block = block_of(r.out, "alpha_fails");
    EXPECT_TRUE(followed_by_full_trace(block, "alpha failed\n")) << block;
    const std::vector<std::string> names = entry_names(block);
    // Searches all entries, because a full trace has runner and library frames around the check's
    // own and their positions are not fixed.
    const auto has = [&](const std::string& piece) {
        for (const auto& name : names) {
            if (name.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The reporter is further in than the failure's entry, and `call_check_body` is further out
    // than the check. A short trace leaves out both, so finding them shows that neither end was
    // cut.
    EXPECT_TRUE(
        has("tarnwick::runner::default_failure_reporter(tarnwick::runner::FailureInfo const&)"))
        << block;
    EXPECT_TRUE(has("tarnwick::runner::call_check_body(")) << block;
    EXPECT_NE(block.find("\n                               at /"), std::string::npos) << block;
    // The note that closes a short trace begins with `note: `, so its absence confirms the full
    // form.
    EXPECT_EQ(block.find("note: "), std::string::npos) << block;
}

// A notice has one of three tails. `0` gives the hint, `1` a short trace closed by its note, and
// `full` a trace with neither note nor hint. The word is matched by case: `FULL` is just another
// value that asks for a short trace.
TEST(FailureEndToEnd, BacktraceValueChoosesTheNoticesTail) {
    struct Case {
        const char* value;
        bool trace;
        bool short_form;
    };
    const Case cases[] = {
        {"0", false, false},  {"1", true, true},     {"", true, true},
        {"FULL", true, true}, {"full", true, false},
    };
    for (const Case& c : cases) {
        const std::string block = block_of(
            run_checks({"--exact", "beta_fails"}, with_backtrace(c.value)).out, "beta_fails");
        // The three comparisons work together: a trace excludes the hint, and the note is expected
        // only for the short form. For `full` the expected results are true, false and false.
        EXPECT_EQ(block.find("stack backtrace:\n") != std::string::npos, c.trace) << c.value;
        EXPECT_EQ(block.ends_with(SHORT_NOTE), c.short_form) << c.value;
        EXPECT_EQ(block.ends_with(HINT), !c.trace) << c.value;
    }
}

TEST(FailureEndToEnd, StackOverflowInACheckAbortsTheRunNamingTheCheck) {
    SKIP_WITHOUT_TELLING_OVERFLOW();
    if (SANITIZER_OWNS_FAULTS) {
        GTEST_SKIP() << "the sanitizer runtime handles faults in this build";
    }
    // Alone, and after three checks one at a time, whose workers' signal stacks it reuses.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--exact", "overflows"}, {"--test-threads", "1", "--skip", "fails_in"}}) {
        // `--skip fails_in` leaves out `fails_in_noexcept` and `fails_in_destructor`, which abort
        // the program by themselves, as the next two tests show.
        const RunResult r = run_checks(args);
        EXPECT_EQ(r.term_signal, SIGABRT) << args.front();
        EXPECT_EQ(normalize(r.err),
                  "\nthread 'overflows' (TID) has overflowed its stack\n"
                  "fatal runtime error: stack overflow, aborting\n")
            << args.front();
        // The process dies in the middle of the run, so the summary line is never written.
        EXPECT_EQ(r.out.find("test result"), std::string::npos) << r.out;
    }
}

// The two notices go to different places. The first is an ordinary failure and lands in the
// captured output; the second, for the unwinding that cannot go on, goes to standard error. The
// process aborts before any report could show the capture, so the capture has to be written out
// first.
TEST(FailureEndToEnd, FailureInAFunctionThatCannotUnwindFlushesTheCheckOutputThenAborts) {
    const RunResult r = run_checks({"--exact", "fails_in_noexcept"});
    EXPECT_EQ(r.term_signal, SIGABRT);
    // The captured output, with the first notice, reaches standard output before the end.
    EXPECT_TRUE(
        normalize(r.out).ends_with("before the failure\n\nthread 'fails_in_noexcept' (TID) "
                                   "panicked at " +
                                   CHECKS_FILE + ":50:5:\nfailed where unwinding stops\n" + HINT))
        << r.out;
    // The second notice is a second failure on the thread: a full trace whatever BACKTRACE says.
    const std::string err = normalize(r.err);
    // The position is that of the original failure, `:50:5:`, although the message is about the
    // function that stopped the unwinding.
    const std::string header = "\nthread 'fails_in_noexcept' (TID) panicked at " + CHECKS_FILE +
                               ":50:5:\npanic in a function that cannot unwind\n";
    EXPECT_TRUE(err.starts_with(header)) << err;
    EXPECT_TRUE(followed_by_full_trace(err, header)) << err;
    EXPECT_TRUE(err.ends_with("\n" + NON_UNWINDING)) << err;
}

// Three notices are expected. `first failure` is captured with the hint, and `second failure`,
// raised by the destructor while the first unwinds, is captured with a full trace. The last one,
// on standard error, says that the destructor failed during cleanup; it is compared in full, so a
// trace there would be noticed.
TEST(FailureEndToEnd, FailureInADestructorDuringUnwindingAbortsWithoutATrace) {
    const RunResult r = run_checks({"--exact", "fails_in_destructor"});
    EXPECT_EQ(r.term_signal, SIGABRT);
    EXPECT_EQ(normalize(r.err), "\nthread 'fails_in_destructor' (TID) panicked at " + CHECKS_FILE +
                                    ":60:5:\npanic in a destructor during cleanup\n" +
                                    NON_UNWINDING);
    const std::string out = normalize(r.out);
    EXPECT_NE(out.find("(TID) panicked at " + CHECKS_FILE + ":65:5:\nfirst failure\n" + HINT),
              std::string::npos)
        << out;
    EXPECT_TRUE(followed_by_full_trace(
        out, "(TID) panicked at " + CHECKS_FILE + ":60:5:\nsecond failure\n"))
        << out;
}

TEST(FailureEndToEnd, ExceptionsNotRaisedThroughTheRunnerFailOnlyTheirCheck) {
    const RunResult r = run_checks(
        {"--test-threads", "1", "--exact", "throws_int", "throws_runtime_error", "gamma_passes"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.out.find("test throws_int ... FAILED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test throws_runtime_error ... FAILED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test gamma_passes ... ok\n"), std::string::npos) << r.out;
    // The counts add up to the three checks asked for, so neither exception ended the run early.
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 2 failed;"), std::string::npos) << r.out;
}

// A check that fails without raising a failure (a C++ exception, a returned failure text) still
// shows why: a notice at the check's row, in its captured output like any other notice.
TEST(FailureEndToEnd, FailuresThatRaiseNothingShowTheirReasonInEveryFormat) {
    // A thrown value or a returned text does not say where it arose, so all four notices carry the
    // same position, the check's row, and not the line of the `throw`.
    const std::string at = "(TID) panicked at " + CHECKS_FILE + ":1:1:\n";
    // Gives both the names to run and the messages to expect, so a new case needs only one entry.
    // An `int` has no message, so only its type is shown. What `std::vector::at` says depends on
    // the standard library, which is why that text comes from a helper.
    const std::vector<std::pair<std::string, std::string>> notices = {
        {"throws_int", "uncaught exception of type `int`"},
        {"throws_runtime_error",
         "uncaught exception of type `std::runtime_error`: not through the runner"},
        {"reads_past_vector_end", "uncaught exception of type `std::out_of_range`: " +
                                      test_support::vector_at_message(5, 3)},
        {"returns_failure_text", "the record was stale"},
    };
    std::vector<std::string> args = {"--exact"};
    for (const auto& [check, message] : notices) {
        args.push_back(check);
    }
    const RunResult pretty = run_checks(args);
    EXPECT_EQ(pretty.exit_code, 101);
    EXPECT_EQ(pretty.err, "");
    const std::string out = normalize(pretty.out);
    for (const auto& [check, message] : notices) {
        // The notice ends with its message: none of the four blocks contains the hint.
        EXPECT_EQ(block_of(out, check),
                  test_support::concat("\nthread '", check, "' ", at, message, "\n"))
            << out;
    }

    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    // The format's name has to stay last, because the JUnit run below replaces `args.back()` and
    // reuses everything else.
    args.insert(args.end(), {"-Z", "unstable-options", "--format", "json"});
    const RunResult json = run_checks(args, unstable);
    // The line breaks of the notice are escaped as `\n`, so the whole event stays on one line of
    // output.
    EXPECT_NE(normalize(json.out).find(
                  "{ \"type\": \"test\", \"name\": \"throws_int\", \"event\": \"failed\", "
                  "\"stdout\": \"\\nthread 'throws_int' (TID) panicked at " +
                  CHECKS_FILE + ":1:1:\\nuncaught exception of type `int`\\n\" }\n"),
              std::string::npos)
        << json.out;

    args.back() = "junit";
    const RunResult junit = run_checks(args, unstable);
    // A character reference is not recognised inside CDATA, so each line break closes the section,
    // is written as `&#xA;` and opens a new one. This notice has three line breaks, one before
    // `thread`, one after the position and one after the message. That makes four sections, of
    // which the first and the last are empty.
    EXPECT_NE(
        normalize(junit.out).find("<failure type=\"assert\"/><system-out><![CDATA[]]>&#xA;<![CDATA["
                                  "thread 'returns_failure_text' (TID) panicked at " +
                                  CHECKS_FILE +
                                  ":1:1:]]>&#xA;<![CDATA[the record was stale]]>&#xA;"
                                  "<![CDATA[]]></system-out>"),
        std::string::npos)
        << junit.out;
}

// Programs that fail outside any check and end in their own way.
struct FatalCase {
    // Passed to the fixture as its only argument.
    const char* scenario;
    const char* backtrace;  // null: unset
    int exit_code;          // -1 when a signal ends the program
    // Zero when the program exits by itself, so a case has either an exit code or a signal.
    int signal;
    // All of standard error after `normalize`, compared for equality; an empty text means that
    // nothing may be written.
    std::string err;
};

// Runs every case in a process of its own, since most scenarios end the process they run in. The
// expectations carry the scenario's name and do not stop the loop, so one wrong case does not hide
// those after it.
void expect_fatal_paths(const std::vector<FatalCase>& cases) {
    for (const FatalCase& c : cases) {
        RunOptions options;
        // A null value must not reach the environment: unset and `0` are separate cases, and the
        // table below uses both.
        if (c.backtrace != nullptr) {
            options.env["BACKTRACE"] = c.backtrace;
        }
        const RunResult r =
            run_program(program_path("fixture_failure_raise"), {c.scenario}, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.scenario;
        EXPECT_EQ(r.term_signal, c.signal) << c.scenario;
        EXPECT_EQ(normalize(r.err), c.err) << c.scenario;
    }
}

// The scenarios share this position, so it is the message and the thread's name that tell their
// notices apart.
const std::string LOCATED = "panicked at fixtures/failure_raise.cpp:10:5:\n";

TEST(FailureEndToEnd, FailuresOutsideAnyCheckEndWithTheirExactTexts) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    // A failure on the main thread ends the program with 101. One on another thread ends only that
    // thread, and the program still exits with 0. The two cases that abort begin directly with the
    // position, without a line naming the thread, and in the last the message is left empty.
    expect_fatal_paths({
        {"main", nullptr, 101, 0,
         "\nthread 'main' (TID) " + LOCATED + "failed on the main thread\n" + HINT},
        {"uncaught-thread", nullptr, 0, 0,
         "\nthread '<unnamed>' (TID) " + LOCATED + "failed on a bare thread\n" + HINT +
             "note: nothing catches a failure on this thread (the runner did not start it), so "
             "it ends this thread and fails the checks that are running\n"},
        {"std-thread", nullptr, 0, 0,
         "\nthread '<unnamed>' (TID) " + LOCATED + "failed on a started thread\n" + HINT},
        {"reporter-refuses", nullptr, -1, SIGABRT,
         LOCATED + "cannot modify the panic hook from a panicking thread\n"
                   "thread panicked while processing panic. aborting.\n"},
        {"composed-double-fault", nullptr, -1, SIGABRT,
         LOCATED + "\nthread panicked while processing panic. aborting.\n"},
    });
}

// The runner's messages that carry a variable's value are composed: a double fault shows none.
TEST(FailureEndToEnd, DoubleFaultsShowNoComposedRunnerMessage) {
    // Starts with the colon that closes the position. The empty line after it is where the message
    // would have been.
    const std::string composed_gone = ":\n\nthread panicked while processing panic. aborting.\n";
    for (const char* scenario :
         {"threshold-double-fault", "threshold-number-double-fault", "shuffle-seed-double-fault"}) {
        const RunResult r = run_program(program_path("fixture_failure_raise"), {scenario});
        EXPECT_EQ(r.term_signal, SIGABRT) << scenario;
        EXPECT_TRUE(r.err.starts_with("panicked at ")) << scenario << ": " << r.err;
        EXPECT_TRUE(r.err.ends_with(composed_gone)) << scenario << ": " << r.err;
        // The first line break must be the one right after that colon, so only a single line comes
        // before the ending. If `panicked at f:1:2`, 17 characters, precedes it, the break is at
        // index 18, which is the total size less the ending's size plus one.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - composed_gone.size() + 1) << scenario;
    }
}

TEST(FailureEndToEnd, FaultsAndAllocationFailuresEndWithTheirExactTexts) {
    if (SANITIZER_OWNS_FAULTS) {
        GTEST_SKIP() << "the sanitizer runtime handles faults and allocation in this build";
    }
    if (!PLATFORM_TELLS_OVERFLOW) {
        // Outside any check an overflow ends the process by its fault, silently.
        expect_fatal_paths({
            {"oom", nullptr, -1, SIGABRT,
             "memory allocation of 4611686018427387904 bytes failed\n" + HINT},
            {"oom-nothrow", nullptr, 0, 0, ""},
            {"overflow-main", nullptr, -1, SIGSEGV, ""},
            {"overflow-thread", nullptr, -1, SIGSEGV, ""},
            {"null-fault", nullptr, -1, SIGSEGV, ""},
        });
        // The table below expects overflow notices, which this platform does not give.
        return;
    }
    const std::string overflow_end = "fatal runtime error: stack overflow, aborting\n";
    // In `oom-nested` a second allocation fails while the first failure is being reported, so the
    // trace asked for with `1` is skipped. `oom-nothrow` gets a null pointer back and goes on. An
    // overflow ends in SIGABRT after its notice, while `null-fault` keeps its SIGSEGV and writes
    // nothing, so the handler has to tell the two faults apart. A thread without a name is
    // `<unknown>` here, not `<unnamed>` as in a failure's notice.
    expect_fatal_paths({
        {"oom", nullptr, -1, SIGABRT,
         "memory allocation of 4611686018427387904 bytes failed\n" + HINT},
        {"oom", "0", -1, SIGABRT, "memory allocation of 4611686018427387904 bytes failed\n" + HINT},
        {"oom-nested", "1", -1, SIGABRT,
         "memory allocation of 1 bytes failed\nmemory allocation of 257 bytes failed\n"
         "skipping backtrace printing to avoid potential recursion\n"},
        {"oom-nothrow", nullptr, 0, 0, ""},
        {"overflow-main", nullptr, -1, SIGABRT,
         "\nthread 'main' (TID) has overflowed its stack\n" + overflow_end},
        {"overflow-thread", nullptr, -1, SIGABRT,
         "\nthread 'deep-thread' (TID) has overflowed its stack\n" + overflow_end},
        {"overflow-unnamed-thread", nullptr, -1, SIGABRT,
         "\nthread '<unknown>' (TID) has overflowed its stack\n" + overflow_end},
        {"overflow-beyond-reserved-stacks", nullptr, -1, SIGABRT,
         "\nthread 'deep-thread' (TID) has overflowed its stack\n" + overflow_end},
        {"null-fault", nullptr, -1, SIGSEGV, ""},
    });
}

TEST(FailureEndToEnd, AllocationFailureTraceStartsAtItsReport) {
    SKIP_WITHOUT_SCOPED_RUNNER_FRAMES();
    if (SANITIZER_OWNS_FAULTS) {
        GTEST_SKIP() << "the sanitizer runtime's allocator is in charge in this build";
    }
    const RunResult r =
        run_program(program_path("fixture_failure_raise"), {"oom"}, with_backtrace("1"));
    EXPECT_EQ(r.term_signal, SIGABRT);
    // Entry 0 is the function that reports the failed allocation, just as a failed check's short
    // trace starts at `raise_failure`. This notice has no thread id, so the text is compared
    // without `normalize`.
    EXPECT_TRUE(
        r.err.starts_with("memory allocation of 4611686018427387904 bytes failed\n"
                          "stack backtrace:\n   0: tarnwick::runner::report_allocation_failure\n"))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(SHORT_NOTE)) << r.err;
}

}  // namespace
