/*
 * Runs small hand-built checks through run_plain_checks and run_benchmarks and compares the events
 * they raise with exact expected sequences. Descriptors are numbered, handed over with settings,
 * options and a recorder, and the recorder is read once the call has returned. Check bodies take
 * no arguments, so they report what happened through globals: atomic counters and flags, or a list
 * behind a mutex. Those globals are shared by the tests in this process, so tests reset the
 * atomics before use and drain the list after it.
 */
#include "exec/schedule.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/capture.hpp"
#include "base/thread_identity.hpp"
#include "tarnwick/runner/bench.hpp"
#include "tarnwick/runner/print.hpp"
#include "tarnwick/runner/thread.hpp"

namespace tarnwick::runner {
namespace {

using namespace std::chrono_literals;

// Records every event as one line, and each result in full.
class RecordingEvents : public ScheduleEvents {
  public:
    // Returning nullopt lets the run go on. An IoError from here ends it, which FailingStart uses.
    MaybeIoError check_start(const CheckDescriptor& check) override {
        add("start " + std::string(check.name));
        return std::nullopt;
    }
    MaybeIoError check_slow(const CheckDescriptor& check) override {
        add("slow " + std::string(check.name));
        return std::nullopt;
    }
    // The line is built first because the name and kind are read from completed, which is moved
    // into results afterwards.
    MaybeIoError handle_result(CompletedCheck&& completed) override {
        add("result " + std::string(completed.descriptor.name) + " " +
            kind_word(completed.result.kind));
        results.push_back(std::move(completed));
        return std::nullopt;
    }

    // Failed and FailedWithMessage get different words so that an expected sequence can tell them
    // apart. A body that returns a string, like returns_failure, counts as plain "failed".
    static std::string kind_word(CheckResult::Kind kind) {
        switch (kind) {
            case CheckResult::Passed:
                return "passed";
            case CheckResult::Failed:
                return "failed";
            case CheckResult::FailedWithMessage:
                return "failed-with-message";
            case CheckResult::Ignored:
                return "ignored";
            case CheckResult::Benchmarked:
                return "benchmarked";
            case CheckResult::TimeLimitExceeded:
                return "time-limit";
        }
        // Reached only for a value outside the listed kinds. With no default label, a compiler
        // that warns about unhandled enumerators can still point at a newly added kind.
        return "?";
    }

    void add(std::string line) {
        std::lock_guard guard(lock);
        events.push_back(std::move(line));
    }

    // Guards events only; handle_result appends to results outside it. Tests read both without
    // locking, after the run has returned.
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<CompletedCheck> results;
};

// Sets only name, kind and body. A test that needs more, such as ignore, changes the returned
// descriptor.
CheckDescriptor check(std::string_view name, CheckBody body) {
    CheckDescriptor d;
    d.name = name;
    d.kind = CheckKind::Integration;
    d.body = body;
    return d;
}

// The id is the position in the list. out.size() is read before the element is added, so the first
// check gets 0 and the second 1, which is the id the first test expects for "second".
std::vector<SelectedCheck> numbered(std::vector<CheckDescriptor> checks) {
    std::vector<SelectedCheck> out;
    out.reserve(checks.size());
    for (auto& c : checks) {
        out.push_back(SelectedCheck{out.size(), std::move(c)});
    }
    return out;
}

// Leaves every option but the worker count at its default, so each test shows the one it is about.
ScheduleOptions workers(std::uint64_t n) {
    ScheduleOptions options;
    options.workers = n;
    return options;
}

// What the bodies saw, written from worker threads.
std::mutex g_seen_lock;
// Outlives a single test. An entry left undrained would show up in the next test that calls
// take_seen.
std::vector<std::string> g_seen;
void saw(std::string what) {
    std::lock_guard guard(g_seen_lock);
    g_seen.push_back(std::move(what));
}
// Reads and empties the list under one lock, so no entry can slip in between the copy and the
// clearing.
std::vector<std::string> take_seen() {
    std::lock_guard guard(g_seen_lock);
    return std::exchange(g_seen, {});
}

// The buffer is zeroed first, so a failed call yields an empty string and not stray bytes.
std::string os_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Records both names from inside the body, which shows that the check runs on a thread named after
// it and not on the caller's.
CheckOutcome records_its_thread() {
    saw(std::string(current_thread_name()) + " | " + os_thread_name());
    return std::nullopt;
}

// A returned string marks the check as failed; nullopt marks it as passed.
CheckOutcome returns_failure() {
    return std::string("went wrong");
}

// With one worker, each result must come before the next start, so the whole event sequence is
// fixed and can be compared exactly. "second" fails without stopping "third", because
// stop_on_first_failure is not set. It also records no thread, which is why only two thread
// entries are expected.
TEST(Schedule, OneWorkerRunsEachCheckOnItsOwnThreadInOrder) {
    RecordingEvents events;
    const auto none = run_plain_checks(
        RunSettings{},
        numbered({check("first_check_with_a_long_name", records_its_thread),
                  check("second", returns_failure), check("third", records_its_thread)}),
        workers(1), events);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(events.events, (std::vector<std::string>{"start first_check_with_a_long_name",
                                                       "result first_check_with_a_long_name passed",
                                                       "start second", "result second failed",
                                                       "start third", "result third passed"}));
    // The full name for notices, the system's name cut to 15 bytes.
    EXPECT_EQ(take_seen(), (std::vector<std::string>{
                               "first_check_with_a_long_name | first_check_wit", "third | third"}));
    // An assertion that returns on failure, so the indexing below cannot run past the end.
    ASSERT_EQ(events.results.size(), 3u);
    EXPECT_EQ(events.results[1].id, 1u);
    EXPECT_FALSE(events.results[0].exec_time.has_value()) << "no timing settings, no time";
}

// Bodies that prove how many checks run at once: each waits for a partner to be running too.
std::atomic<int> g_running{0};
// High-water mark of g_running, raised by overlaps and read after the run.
std::atomic<int> g_most_running{0};
// Counts itself in, raises the high-water mark if needed, then waits until two checks are running.
// If the scheduler ran them one by one, no partner would come and the mark would stay at 1.
CheckOutcome overlaps() {
    const int now = ++g_running;
    int most = g_most_running.load();
    // A failed exchange reloads most with the current mark, so the loop ends as soon as another
    // thread has stored a value at least as high as now.
    while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
    }
    // The deadline turns a missing partner into a failed expectation instead of a test that hangs.
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (g_running.load() < 2 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    // Stays counted a little longer so that the partner can also see a count of two before it
    // drops. It also gives any check beyond the limit time to start and push the mark to 3.
    std::this_thread::sleep_for(5ms);
    --g_running;
    return std::nullopt;
}

// Six checks on two workers must bring the mark to exactly 2: a lower value means no overlap, a
// higher one means the limit was passed.
TEST(Schedule, AtMostWorkersChecksRunAtOnce) {
    g_running = 0;
    g_most_running = 0;
    RecordingEvents events;
    std::vector<CheckDescriptor> checks;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        checks.push_back(check(name, overlaps));
    }
    EXPECT_FALSE(run_plain_checks(RunSettings{}, numbered(checks), workers(2), events));
    EXPECT_EQ(g_most_running.load(), 2);
    EXPECT_EQ(events.results.size(), 6u);
    // Two starts come before any result; every later start follows a result.
    EXPECT_EQ(events.events[0], "start a");
    EXPECT_EQ(events.events[1], "start b");
    // Their difference is the number of checks in flight after each event. It goes 1, 2 for the
    // first two starts, and a third start before any result would make it 3.
    int started = 0, finished = 0;
    for (const auto& e : events.events) {
        started += e.starts_with("start ");
        finished += e.starts_with("result ");
        EXPECT_LE(started - finished, 2) << e;
    }
}

CheckOutcome takes_a_while() {
    std::this_thread::sleep_for(800ms);
    return std::nullopt;
}
CheckOutcome quick() {
    return std::nullopt;
}

// The slow body takes 800ms against a 200ms threshold, so a notice repeated at every interval
// would appear more than once in the sequence. The fast check ends long before the threshold,
// which fixes its result ahead of the notice.
TEST(Schedule, LongRunningNoticeOnceAndOnlyWithSeveralWorkers) {
    auto options = workers(2);
    options.slow_after = 200ms;
    RecordingEvents events;
    EXPECT_FALSE(run_plain_checks(RunSettings{},
                                  numbered({check("slow", takes_a_while), check("fast", quick)}),
                                  options, events));
    EXPECT_EQ(events.events,
              (std::vector<std::string>{"start slow", "start fast", "result fast passed",
                                        "slow slow", "result slow passed"}));

    // The same threshold with one worker: the check is just as slow, yet no notice is expected.
    options.workers = 1;
    RecordingEvents single;
    EXPECT_FALSE(
        run_plain_checks(RunSettings{}, numbered({check("slow", takes_a_while)}), options, single));
    EXPECT_EQ(single.events, (std::vector<std::string>{"start slow", "result slow passed"}));
}

// Set by the test to let the blocker go. Both flags are cleared at the start of the test, so a
// repeated run begins from the same state.
std::atomic<bool> g_release{false};
std::atomic<bool> g_blocker_done{false};
// Can finish only after the test sets g_release, which happens after run_plain_checks has
// returned.
CheckOutcome blocks_until_released() {
    while (!g_release.load()) {
        std::this_thread::sleep_for(1ms);
    }
    g_blocker_done = true;
    return std::nullopt;
}
// Leaves a trace if it runs. Tests then check that take_seen is empty, which catches a check that
// ran without raising an event.
CheckOutcome must_not_run() {
    saw("must_not_run ran");
    return std::nullopt;
}

// The call must return while "blocker" is still running, since its release comes only afterwards;
// a scheduler that waited for it would hang here. No result is expected for the abandoned check,
// and no start for "later".
TEST(Schedule, FailFastAbandonsRunningChecksAndStartsNoMore) {
    g_release = false;
    g_blocker_done = false;
    auto options = workers(2);
    options.stop_on_first_failure = true;
    RecordingEvents events;
    EXPECT_FALSE(run_plain_checks(
        RunSettings{},
        numbered({check("blocker", blocks_until_released), check("failing", returns_failure),
                  check("later", must_not_run)}),
        options, events));
    EXPECT_EQ(events.events, (std::vector<std::string>{"start blocker", "start failing",
                                                       "result failing failed"}));
    // The abandoned worker is still running; let it finish so it does not outlive the test.
    g_release = true;
    // g_blocker_done is the body's last store, so past this loop the abandoned check no longer
    // depends on the flags.
    while (!g_blocker_done.load()) {
        std::this_thread::sleep_for(1ms);
    }

    options.workers = 1;
    RecordingEvents single;
    EXPECT_FALSE(run_plain_checks(
        RunSettings{}, numbered({check("failing", returns_failure), check("later", must_not_run)}),
        options, single));
    EXPECT_EQ(single.events, (std::vector<std::string>{"start failing", "result failing failed"}));
    // Covers both runs above, as nothing drained the list between them.
    EXPECT_TRUE(take_seen().empty());
}

// Runs with one worker and with three, which is more workers than checks. The ignored check still
// gives a result, and it comes first in both cases.
TEST(Schedule, IgnoredChecksAreReportedWithoutRunning) {
    auto ignored = check("ignored", must_not_run);
    ignored.ignore = true;
    for (std::uint64_t w : {1u, 3u}) {
        RecordingEvents events;
        EXPECT_FALSE(run_plain_checks(RunSettings{}, numbered({ignored, check("runs", quick)}),
                                      workers(w), events));
        EXPECT_EQ(events.results.size(), 2u);
        EXPECT_EQ(events.results[0].result.kind, CheckResult::Ignored);
        EXPECT_EQ(events.results[1].result.kind, CheckResult::Passed);

        // report_as_ignored covers a check whose own ignore flag is not set: it gets an Ignored
        // result with no output, and its body does not run.
        auto as_ignored = workers(w);
        as_ignored.report_as_ignored = true;
        RecordingEvents bench_only;
        EXPECT_FALSE(run_plain_checks(RunSettings{}, numbered({check("runs", must_not_run)}),
                                      as_ignored, bench_only));
        ASSERT_EQ(bench_only.results.size(), 1u);
        EXPECT_EQ(bench_only.results[0].result.kind, CheckResult::Ignored);
        EXPECT_TRUE(bench_only.results[0].output.empty());
    }
    EXPECT_TRUE(take_seen().empty());
}

// An event that fails stops the run at once: nothing further is raised.
class FailingStart : public RecordingEvents {
  public:
    // Records the start before failing, so "start second" is in the list and must be its last
    // line.
    MaybeIoError check_start(const CheckDescriptor& check) override {
        RecordingEvents::check_start(check);
        if (check.name == "second") {
            return IoError::from_errno(32);
        }
        return std::nullopt;
    }
};

// With one worker, "first" has already finished when the error comes. With two it may still be
// running, and its result must not be raised after the error. The caller gets the same error back,
// number included.
TEST(Schedule, IoErrorFromAnEventEndsTheRun) {
    for (std::uint64_t w : {1u, 2u}) {
        FailingStart events;
        const auto error = run_plain_checks(
            RunSettings{},
            numbered({check("first", quick), check("second", quick), check("third", quick)}),
            workers(w), events);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->raw_os_error(), 32);
        EXPECT_EQ(events.events.back(), "start second");
        EXPECT_EQ(std::count(events.events.begin(), events.events.end(), "start third"), 0);
    }
}

// Alternates the streams, so output that was gathered per stream and then joined would come out in
// the wrong order.
CheckOutcome prints_both_streams() {
    print_stdout("one to stdout\n");
    print_stderr("two to stderr\n");
    print_stdout("three to stdout\n");
    return std::nullopt;
}

// The join comes before "after" is printed, so the order of the three lines is fixed even though
// two threads print.
CheckOutcome prints_from_a_started_thread() {
    print_stdout("before\n");
    start_thread([] { print_stdout("from the started thread\n"); }).join();
    print_stdout("after\n");
    return std::nullopt;
}

TEST(Capture, BothStreamsInPrintOrderAndStartedThreadsInherit) {
    set_capture_inheritance(true);
    RunSettings settings;
    // Having timing settings at all is what makes exec_time present; the first test leaves them
    // out and expects none.
    settings.timing = TimingSettings{};
    RecordingEvents events;
    EXPECT_FALSE(run_plain_checks(settings,
                                  numbered({check("both", prints_both_streams),
                                            check("threaded", prints_from_a_started_thread)}),
                                  workers(1), events));
    ASSERT_EQ(events.results.size(), 2u);
    EXPECT_EQ(events.results[0].output, "one to stdout\ntwo to stderr\nthree to stdout\n");
    EXPECT_EQ(events.results[1].output, "before\nfrom the started thread\nafter\n");
    EXPECT_TRUE(events.results[0].exec_time.has_value());
    // The main thread never captures.
    EXPECT_EQ(thread_capture(), nullptr);
}

TEST(Capture, StartedThreadDoesNotInheritWhenInheritanceIsOff) {
    set_capture_inheritance(false);
    RecordingEvents events;
    EXPECT_FALSE(run_plain_checks(RunSettings{},
                                  numbered({check("threaded", prints_from_a_started_thread)}),
                                  workers(1), events));
    // Switched back on before the assertion that may leave the test early, so the setting does not
    // leak into later tests.
    set_capture_inheritance(true);
    ASSERT_EQ(events.results.size(), 1u);
    // The started thread's line is absent, while the lines printed by the check's own thread are
    // still captured.
    EXPECT_EQ(events.results[0].output, "before\nafter\n");
}

// Uses the same body as the capture test above, so the empty output comes from the setting and not
// from a silent check.
TEST(Capture, OffMeansEmptyOutput) {
    RunSettings settings;
    settings.capture_disabled = true;
    RecordingEvents events;
    EXPECT_FALSE(run_plain_checks(settings, numbered({check("both", prints_both_streams)}),
                                  workers(1), events));
    ASSERT_EQ(events.results.size(), 1u);
    EXPECT_EQ(events.results[0].output, "");
}

// A megabyte of lines, then the failure.
CheckOutcome prints_much_then_fails() {
    // 1023 characters plus the newline make 1024 bytes, and 1024 such lines make 1,048,576, the 1
    // << 20 the test compares with.
    const std::string line(1023, 'x');
    for (int i = 0; i < 1024; ++i) {
        print_stdout(line + "\n");
    }
    return std::string("failed after printing much");
}

// Two retries after a first failure mean three runs. The last one gives the result, and the two
// before it are kept as failed attempts.
TEST(Retries, EachFailedRunKeepsABoundedPartOfItsOutput) {
    RecordingEvents events;
    ScheduleOptions options = workers(1);
    options.retries = 2;
    EXPECT_FALSE(run_plain_checks(
        RunSettings{}, numbered({check("floods", prints_much_then_fails)}), options, events));
    ASSERT_EQ(events.results.size(), 1u);
    const CompletedCheck& done = events.results[0];
    // The run that stands is whole: its megabyte, then the notice of its failure.
    EXPECT_GT(done.output.size(), std::size_t{1} << 20);
    ASSERT_EQ(done.failed_attempts.size(), 2u);
    for (const FailedAttempt& attempt : done.failed_attempts) {
        const std::string_view kept = attempt.output.view();
        // The limit is 65,600 bytes, about a sixteenth of what each run printed, so most of the
        // output must have been dropped. The checks below require the beginning, a mark where the
        // cut was made, and the end.
        EXPECT_LE(kept.size(), std::size_t{64} * 1024 + 64);
        EXPECT_TRUE(kept.starts_with(std::string(1023, 'x') + "\n"));
        EXPECT_NE(kept.find("\n[... "), std::string_view::npos);
        // Where the failure says what it was.
        EXPECT_NE(kept.find("failed after printing much", kept.size() - 200),
                  std::string_view::npos)
            << kept.substr(kept.size() - 200);
    }
}

// Counts calls of the measured routine, which is how the test tells a measurement from a single
// run.
std::atomic<int> g_routine_calls{0};
void counted_routine(Bencher& b) {
    b.iter([] { return ++g_routine_calls; });
}

// The same descriptor goes through both entry points. run_benchmarks has to call the routine many
// times and return samples, while run_plain_checks calls it exactly once and reports a pass.
TEST(Benchmarks, MeasuredWhenBenchmarkingAndRunOnceOtherwise) {
    CheckDescriptor bench;
    bench.name = "bench_row";
    bench.bench = counted_routine;

    g_routine_calls = 0;
    RunSettings settings;
    settings.run_benchmarks = true;
    RecordingEvents measured;
    EXPECT_FALSE(run_benchmarks(settings, numbered({bench}), measured));
    ASSERT_EQ(measured.results.size(), 1u);
    EXPECT_EQ(measured.results[0].result.kind, CheckResult::Benchmarked);
    EXPECT_GT(measured.results[0].result.samples.median, 0.0);
    EXPECT_GE(measured.results[0].result.samples.deviation, 0.0);
    EXPECT_GT(g_routine_calls.load(), 50);

    // Cleared again, or the calls made while measuring would hide the single call expected next.
    g_routine_calls = 0;
    RecordingEvents once;
    EXPECT_FALSE(run_plain_checks(RunSettings{}, numbered({bench}), workers(1), once));
    ASSERT_EQ(once.results.size(), 1u);
    EXPECT_EQ(once.results[0].result.kind, CheckResult::Passed);
    EXPECT_EQ(g_routine_calls.load(), 1);
}

}  // namespace
}  // namespace tarnwick::runner
