/*
 * Drives perform_run with small tables of checks and a RecordingReport in place of a real format,
 * then compares the recorded events, the returned status or error, and the log file. The helper
 * run() does this for most tests and returns a Ran; the tests that need the options handed to the
 * report, or that change the environment, call perform_run themselves. A single worker makes the
 * sequence of events predictable, so whole sequences can be compared; with several workers only
 * the order within one check is.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "failure/catch.hpp"
#include "run/run.hpp"
#include "support/golden.hpp"
#include "support/recording_report.hpp"
#include "tarnwick/runner/print.hpp"

namespace tarnwick::runner {
namespace {

using test_support::Recording;
using test_support::RecordingReport;
using ::testing::ElementsAre;

// An empty CheckOutcome is a pass, and a string is a failure whose text ends up in the check's
// output.
CheckOutcome passes() {
    return std::nullopt;
}
CheckOutcome fails() {
    return std::string("boom");
}
// The text has no trailing newline on purpose of the comparison in
// MessageOfAFailureIsAppendedToItsOutput, where the note follows it directly.
CheckOutcome prints_and_passes() {
    print_stdout("said hello");
    return std::nullopt;
}

// The fixed location shows up in the expected texts as t.cpp:3:5, so changing these numbers breaks
// those comparisons.
CheckDescriptor row(std::string_view name, CheckBody body = passes) {
    CheckDescriptor d;
    d.name = name;
    d.source_path = "t.cpp";
    d.start_line = 3;
    d.start_col = 5;
    d.kind = CheckKind::Integration;
    d.body = body;
    return d;
}

// The body fails, so an ignored check that was run by mistake would show as a failure and not go
// unnoticed.
CheckDescriptor ignored_row(std::string_view name, std::optional<std::string_view> reason) {
    CheckDescriptor d = row(name, fails);
    d.ignore = true;
    d.ignore_message = reason;
    return d;
}

// Passes its body, yet was expected to fail: a result that carries a message.
CheckDescriptor expected_to_fail_row(std::string_view name, CheckBody body = passes) {
    CheckDescriptor d = row(name, body);
    // The empty second member gives no particular failure text to look for. With a body that
    // passes, the result is "test did not panic as expected at t.cpp:3:5".
    d.expected_failure = {ExpectedFailure::Expected, {}};
    return d;
}

// With one worker a check's result is reported before the next check starts, which the exact event
// lists rely on.
RunSettings one_worker() {
    RunSettings s;
    s.worker_threads = 1;
    return s;
}

// A run can end in three ways: error set when it was cut short by an I/O error, success true when
// it passed, and neither when it completed with failed checks. Tests therefore look at error
// before they draw anything from success.
struct Ran {
    Recording rec;
    std::optional<IoError> error;
    bool success = false;
};

// A given fail_at names the event at which the recording report returns an error, for example
// "check_result b". The report writes into ran.rec through a reference, so ran is created before
// perform_run is called and outlives it.
Ran run(const RunSettings& settings, std::vector<CheckDescriptor> checks,
        std::optional<std::string> fail_at = std::nullopt) {
    Ran ran;
    ran.rec.fail_at = std::move(fail_at);
    const IoResult<bool> result = perform_run(
        settings, table_of(checks), [&](OutputChannel&, const RunSettings&, const ReportOptions&) {
            return std::make_unique<RecordingReport>(ran.rec);
        });
    if (result.ok()) {
        ran.success = result.value();
    } else {
        ran.error = result.error();
    }
    return ran;
}

// The process id keeps test processes running at the same time from sharing a file, and the tag
// does the same for tests within one process.
std::string temp_path(const char* tag) {
    return ::testing::TempDir() + "run_loop_" + tag + "_" + std::to_string(getpid());
}

TEST(RunLoop, SingleWorkerRaisesEventsInOrderAndCountsEachResultAfterReportingIt) {
    RunSettings settings = one_worker();
    // "a" occurs in alpha, beta and gamma but not in zed, which gives 3 checks to run and 1
    // filtered out.
    settings.name_filters = {"a"};
    const Ran ran = run(settings, {row("alpha"), row("beta", fails), row("zed"),
                                   ignored_row("gamma", std::nullopt)});
    ASSERT_FALSE(ran.error);
    EXPECT_FALSE(ran.success);
    // The brackets hold the passed, failed and ignored counts as they stood when the result was
    // reported, before it was added: beta still sees [1/0/0], and gamma sees beta's failure as
    // [1/1/0]. The regex is there for the thread number, which differs between runs.
    EXPECT_THAT(ran.rec.events,
                ElementsAre("run_start 3", "check_start alpha", "check_result alpha ok [0/0/0]",
                            "check_start beta",
                            ::testing::MatchesRegex("check_result beta failed \\[1/0/0\\] output "
                                                    "\nthread 'beta' \\([0-9]+\\) panicked at "
                                                    "t\\.cpp:3:5:\nboom\n"),
                            "check_start gamma", "check_result gamma ignored [1/1/0]",
                            "run_finish 3: 1 passed, 1 failed, 1 ignored, 1 filtered out"));
}

TEST(RunLoop, ManyWorkersStartEveryCheckBeforeItsResultAndFinishLast) {
    RunSettings settings;
    settings.worker_threads = 3;
    std::vector<CheckDescriptor> checks = {row("c0"), row("c1", fails), row("c2"), row("c3"),
                                           row("c4")};
    const Ran ran = run(settings, checks);
    ASSERT_FALSE(ran.error);
    const auto& events = ran.rec.events;
    // One run_start, one run_finish and two events for each of the 5 checks make 12. How the
    // checks interleave is left open, as it depends on the scheduling of the threads.
    ASSERT_EQ(events.size(), 2 + 2 * checks.size());
    EXPECT_EQ(events.front(), "run_start 5");
    EXPECT_EQ(events.back(), "run_finish 5: 4 passed, 1 failed, 0 ignored, 0 filtered out");
    for (const CheckDescriptor& c : checks) {
        const std::string name(c.name);
        const auto start = std::find(events.begin(), events.end(), "check_start " + name);
        const auto result = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
            // The trailing space ends the name, so that a check whose name merely begins with this
            // one would not match.
            return e.starts_with("check_result " + name + " ");
        });
        // Both iterators must be real positions before they are compared: a missing result would
        // be end(), and any start would count as earlier.
        ASSERT_NE(start, events.end()) << name;
        ASSERT_NE(result, events.end()) << name;
        EXPECT_LT(start, result) << name;
    }
}

TEST(RunLoop, SeedIsAnnounced) {
    RunSettings seeded = one_worker();
    // The seed alone is enough for the announcement; shuffled_order is left unset here.
    seeded.order_seed = 1;
    EXPECT_EQ(run(seeded, {row("a"), row("b")}).rec.events.front(), "run_start 2 seed 1");

    RunSettings shuffled = one_worker();
    shuffled.shuffled_order = true;  // no seed given: one is made up and shown
    EXPECT_THAT(run(shuffled, {row("a")}).rec.events.front(),
                ::testing::MatchesRegex("run_start 1 seed [0-9]+"));

    EXPECT_EQ(run(one_worker(), {row("a")}).rec.events.front(), "run_start 1");
}

TEST(RunLoop, FailFastStartsNothingAfterTheFirstFailure) {
    RunSettings settings = one_worker();
    settings.stop_on_first_failure = true;
    // b fails although its body passes, so a failed expectation stops the run just as a failing
    // body does. run_start still announces 3, while the final counts add up to 2 because c was
    // never started; run_finish is raised all the same.
    const Ran ran = run(settings, {row("a"), expected_to_fail_row("b"), row("c")});
    ASSERT_FALSE(ran.error);
    EXPECT_FALSE(ran.success);
    EXPECT_THAT(
        ran.rec.events,
        ElementsAre("run_start 3", "check_start a", "check_result a ok [0/0/0]", "check_start b",
                    "check_result b failed: test did not panic as expected at t.cpp:3:5 "
                    "[1/0/0]",
                    "run_finish 3: 1 passed, 1 failed, 0 ignored, 0 filtered out"));
}

TEST(RunLoop, ChecksAreReportedIgnoredWithoutRunningWhenOnlyBenchmarksRun) {
    RunSettings settings = one_worker();
    settings.run_checks = false;
    settings.run_benchmarks = true;
    // The bodies would give themselves away if they ran: a would fail, and b would leave output in
    // its result. Both are still started and reported, and a run in which everything was ignored
    // counts as a success.
    const Ran ran = run(settings, {row("a", fails), row("b", prints_and_passes)});
    EXPECT_TRUE(ran.success);
    EXPECT_THAT(ran.rec.events,
                ElementsAre("run_start 2", "check_start a", "check_result a ignored [0/0/0]",
                            "check_start b", "check_result b ignored [0/0/1]",
                            "run_finish 2: 0 passed, 0 failed, 2 ignored, 0 filtered out"));
}

TEST(RunLoop, MessageOfAFailureIsAppendedToItsOutput) {
    const Ran ran =
        run(one_worker(), {expected_to_fail_row("noisy", prints_and_passes), row("fine")});
    // The summary is kept only when run_finish was reached, so it has to be checked before it is
    // dereferenced.
    ASSERT_TRUE(ran.rec.final_summary);
    const RunSummary& summary = *ran.rec.final_summary;
    ASSERT_EQ(summary.failed_checks.size(), 1u);
    EXPECT_EQ(summary.failed_checks[0].first.name, "noisy");
    // The note is joined on without a separator. As the check's own output has no final newline,
    // the two run together as "hellonote".
    EXPECT_EQ(summary.failed_checks[0].second,
              "said hellonote: test did not panic as expected at t.cpp:3:5");
    // Without --show-output a passed check is counted, and no record of it is kept.
    EXPECT_EQ(summary.passed_count, 1u);
    EXPECT_TRUE(summary.passed_checks.empty());
    // The total duration is there even though these settings do not ask for the timing of single
    // checks.
    ASSERT_TRUE(summary.run_duration);
}

TEST(RunLoop, LogFileHoldsOneRecordPerResultInHandlingOrder) {
    RunSettings settings = one_worker();
    settings.log_path = temp_path("log");
    const Ran ran =
        run(settings, {row("alpha"), row("beta", fails), expected_to_fail_row("gamma"),
                       ignored_row("delta", "too slow"), ignored_row("epsilon", std::nullopt)});
    ASSERT_FALSE(ran.error);
    // A record is the result followed by the name. beta's panic text stays in its output and out
    // of the log, while the message of gamma's failed expectation and delta's reason for being
    // ignored are part of the result and come before the name.
    EXPECT_EQ(test_support::read_file(*settings.log_path),
              "ok alpha\n"
              "failed beta\n"
              "failed: test did not panic as expected at t.cpp:3:5 gamma\n"
              "ignored: too slow delta\n"
              "ignored epsilon\n");
    std::remove(settings.log_path->c_str());
}

TEST(RunLoop, LogFileCarriesTimesWhenTheRunMeasuresThem) {
    RunSettings settings = one_worker();
    settings.log_path = temp_path("timed");
    settings.timing = TimingSettings{};
    ASSERT_FALSE(run(settings, {row("alpha"), ignored_row("beta", std::nullopt)}).error);
    const std::string log = test_support::read_file(*settings.log_path);
    // regex_match has to cover the whole file, so this also proves that the ignored beta gets no
    // time and that no other line is written.
    EXPECT_TRUE(std::regex_match(log, std::regex("ok alpha <[0-9]+\\.[0-9]{3}s>\nignored beta\n")))
        << log;
    std::remove(settings.log_path->c_str());
}

TEST(RunLoop, LogFileIsCreatedAndTruncatedEvenWhenNothingRuns) {
    RunSettings settings = one_worker();
    settings.log_path = temp_path("empty");
    settings.name_filters = {"nothing matches this"};
    {
        std::FILE* f = std::fopen(settings.log_path->c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("stale\n", f);
        std::fclose(f);
    }
    const Ran ran = run(settings, {row("a")});
    EXPECT_TRUE(ran.success);
    EXPECT_EQ(test_support::read_file(*settings.log_path), "");
    // The filter leaves no check, yet the report still gets its final event, and the run counts as
    // passed.
    EXPECT_EQ(ran.rec.events.back(), "run_finish 0: 0 passed, 0 failed, 0 ignored, 1 filtered out");
    std::remove(settings.log_path->c_str());
}

TEST(RunLoop, LogFileThatCannotBeCreatedEndsTheRunBeforeAnyEvent) {
    RunSettings settings = one_worker();
    // The missing directories make creation fail with ENOENT whatever rights the user has.
    settings.log_path = temp_path("missing") + "/no/such/dir/log";
    const Ran ran = run(settings, {row("a")});
    ASSERT_TRUE(ran.error);
    EXPECT_EQ(ran.error->raw_os_error(), ENOENT);
    // Without even a run_start, the log must have been opened before the report was told anything.
    EXPECT_TRUE(ran.rec.events.empty());
}

// A reader tailing the log sees each result there before standard output shows it, so a report
// that fails on a result still leaves that result in the log.
TEST(RunLoop, LogFileRecordsEachResultBeforeTheReportDoes) {
    RunSettings settings = one_worker();
    settings.log_path = temp_path("before_report");
    const Ran ran = run(settings, {row("a"), row("b"), row("c")}, "check_result b");
    ASSERT_TRUE(ran.error);
    // The failing report stops the run at b: b is already logged, and c never gets that far.
    EXPECT_EQ(test_support::read_file(*settings.log_path), "ok a\nok b\n");
    std::remove(settings.log_path->c_str());
}

TEST(RunLoop, ReportErrorStopsTheRunWhereItHappened) {
    const Ran ran = run(one_worker(), {row("a"), row("b"), row("c")}, "check_result b");
    ASSERT_TRUE(ran.error);
    EXPECT_EQ(ran.error->kind(), IoErrorKind::BrokenPipe);
    // The event that failed is not recorded, so the list ends with b's start, and c is not started
    // afterwards.
    EXPECT_THAT(ran.rec.events, ElementsAre("run_start 3", "check_start a",
                                            "check_result a ok [0/0/0]", "check_start b"));

    // An error in the very last event still turns the whole run into an error, though its only
    // check passed.
    const Ran at_finish = run(one_worker(), {row("a")}, "run_finish");
    ASSERT_TRUE(at_finish.error);
    EXPECT_FALSE(at_finish.rec.final_summary);
}

// The run acts on its settings alone: variables changed after the parse (here to values that
// would not even be accepted, and to a report file) change neither the layout, the schedule nor
// the files the run writes.
TEST(RunLoop, RunNeverReadsTheEnvironment) {
    const std::string junit = temp_path("never_read_junit");
    // A file left by an earlier run would make the access check at the end fail for the wrong
    // reason.
    std::remove(junit.c_str());
    const std::vector<std::pair<const char*, std::string>> late = {
        {"TEST_THREADS", "abc"},
        {"TARNWICK_RETRIES", "many"},
        {"TARNWICK_REUSED_WORKERS", "flase"},
        {"TARNWICK_HARD_TIME_LIMIT", "soon"},
        {"XML_OUTPUT_FILE", junit},
    };
    RunSettings settings;
    // worker_threads is left unset, so the single worker comes from this field. Reading
    // TEST_THREADS again would meet "abc" instead.
    settings.threads_variable = 1;
    Recording rec;
    std::optional<IoResult<bool>> result;
    // A panic inside the run is caught here, so that the variables are removed again below before
    // any assertion can leave the test. Otherwise the malformed values would stay for the tests
    // that follow in this process.
    const auto payload = call_catching([&] {
        const std::vector<CheckDescriptor> rows = {row("a"), row("b")};
        result = perform_run(settings, table_of(rows),
                             [&](OutputChannel&, const RunSettings&, const ReportOptions& o) {
                                 // The options are already settled when this function is called,
                                 // and no event has been raised yet. Setting the variables at this
                                 // point therefore exposes any read that happens later in the run.
                                 EXPECT_FALSE(o.multi_worker);
                                 for (const auto& [name, value] : late) {
                                     setenv(name, value.c_str(), 1);
                                 }
                                 return std::make_unique<RecordingReport>(rec);
                             });
    });
    for (const auto& [name, value] : late) {
        unsetenv(name);
    }
    ASSERT_FALSE(payload) << payload->text.value_or("");
    ASSERT_TRUE(result && result->ok());
    EXPECT_THAT(rec.events,
                ElementsAre("run_start 2", "check_start a", "check_result a ok [0/0/0]",
                            "check_start b", "check_result b ok [1/0/0]",
                            "run_finish 2: 2 passed, 0 failed, 0 ignored, 0 filtered out"));
    // access returns 0 for an existing file, so a nonzero result means that no report was written
    // to the path in XML_OUTPUT_FILE.
    EXPECT_NE(access(junit.c_str(), F_OK), 0) << junit;
}

TEST(RunLoop, ReportIsBuiltFromTheRunsLayout) {
    CheckDescriptor padded = row("padded_name");
    // Only this row asks for padding, so the column width is the length of "padded_name", 11. The
    // longer name in the other row has 23 characters and must not widen the column.
    padded.report_only.name_padding = NamePadding::PadRight;
    CheckDescriptor longest_unpadded = row("the_longest_name_of_all");
    struct Case {
        const char* label;
        RunSettings settings;
        ReportOptions expected;
    };
    RunSettings one = one_worker();
    one.color_mode = ColorMode::Always;
    RunSettings many;
    many.worker_threads = 4;
    many.color_mode = ColorMode::Never;
    many.timing = TimingSettings{};
    many.show_output = true;
    RunSettings auto_without_capture = one_worker();
    auto_without_capture.capture_disabled = true;
    // The expected options are given by position: color, column_width, multi_worker, timing,
    // show_output. Reordering the fields of ReportOptions would change what these rows mean.
    const Case cases[] = {
        {"one worker, colour forced", one, {true, 11, false, std::nullopt, false}},
        {"several workers, timed, output shown", many, {false, 11, true, TimingSettings{}, true}},
        {"auto colour needs capture",
         auto_without_capture,
         {false, 11, false, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<ReportOptions> seen;
        Recording rec;
        const std::vector<CheckDescriptor> rows = {padded, longest_unpadded};
        ASSERT_TRUE(perform_run(c.settings, table_of(rows),
                                [&](OutputChannel&, const RunSettings&, const ReportOptions& o) {
                                    seen = o;
                                    return std::make_unique<RecordingReport>(rec);
                                })
                        .ok());
        // Guards the dereferences below: seen stays empty if the run never asked for a report.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->color, c.expected.color);
        EXPECT_EQ(seen->column_width, c.expected.column_width);
        EXPECT_EQ(seen->multi_worker, c.expected.multi_worker);
        // Only the presence of timing settings is compared, not their contents.
        EXPECT_EQ(seen->timing.has_value(), c.expected.timing.has_value());
        EXPECT_EQ(seen->show_output, c.expected.show_output);
    }
}

}  // namespace
}  // namespace tarnwick::runner
