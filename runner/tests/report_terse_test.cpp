/*
 * Checks the terse report, which marks a passed or ignored check with one character and gives a
 * failure a line of its own, and the section that lists names with their output. The tests send
 * events to a Terse fixture and compare the exact text its RecordingChannel holds. Two counts run
 * through the report: the characters on the current line, which decide when it is closed, and the
 * results so far, which the progress counter shows. The end of the run is driven by summary, which
 * the tests fill in by hand. Colours are recorded as marks such as <fg2> and <reset>, so coloured
 * text compares as a plain string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report_format.hpp"
#include "report/results_section.hpp"
#include "report_channel.hpp"
#include "support/completed_check.hpp"

namespace tarnwick::runner {
namespace {

using report_test::RecordingChannel;

CheckDescriptor check(std::string_view name) {
    CheckDescriptor d;
    d.name = name;
    d.kind = CheckKind::Integration;
    return d;
}

// The defaults describe a single-worker run without padding. multi_worker matters for check_start
// and for benchmark lines, which differ between the two kinds of run.
ReportOptions options(bool color, std::uint64_t column_width = 0, bool multi_worker = false) {
    ReportOptions o;
    o.color = color;
    o.column_width = column_width;
    o.multi_worker = multi_worker;
    return o;
}

// A fixed duration keeps the last line stable: 10 ms is printed as "finished in 0.01s".
RunSummary finished_summary() {
    RunSummary s;
    s.run_duration = Duration::from_millis(10);
    return s;
}

// out must stay declared before report. Members are initialised in the order of declaration, and
// the report is made from out and writes to it until it is destroyed.
struct Terse {
    RecordingChannel out;
    std::unique_ptr<ReportFormat> report;
    RunSummary summary = finished_summary();

    explicit Terse(ReportOptions options = {}) : report(make_terse_report(out, options)) {}

    void result(const CheckDescriptor& d, const CheckResult& r, std::string_view output = "") {
        ASSERT_FALSE(
            report->check_result(test_support::completed(d, r, std::nullopt, output), summary));
        // A progress character has no newline after it, so without a flush for each result it
        // could sit in a buffer unseen while the next check runs.
        ASSERT_FALSE(out.unflushed) << "a result was left unflushed";
    }
    void passes(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            result(check("p"), CheckResult::passed());
        }
    }
    // The caller states the outcome it expects, so a test can catch a report that draws the wrong
    // verdict from the counts.
    std::string finish(bool expect_success) {
        const IoResult<bool> r = report->run_finish(summary);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.ok() && r.value(), expect_success);
        EXPECT_FALSE(out.unflushed);
        return out.text;
    }
};

// Starting a check without padding writes nothing. The newline that ends the dots is the first
// byte of the summary; after a line that is already closed, the same byte gives a blank line.
TEST(TerseReport, AllPassingRunIsOneLineOfDotsThenTheSummary) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(4, std::nullopt));
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(t.report->check_start(check("a")));
    }
    t.passes(4);
    t.summary.total_count = 4;
    t.summary.passed_count = 4;
    EXPECT_EQ(
        t.finish(true),
        "\nrunning 4 tests\n....\ntest result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; "
        "0 filtered out; finished in 0.01s\n\n");
}

// Only a count of exactly 1 is singular. A seed of 0 is still announced, since what matters is
// whether a seed is present, and the largest 64-bit value must print unsigned.
TEST(TerseReport, RunStartAnnouncesCountSingularAndSeed) {
    const struct {
        std::uint64_t count;
        std::optional<std::uint64_t> seed;
        const char* expected;
    } cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {2, 0, "\nrunning 2 tests (shuffle seed: 0)\n"},
        {1, 18446744073709551615ull, "\nrunning 1 test (shuffle seed: 18446744073709551615)\n"},
    };
    for (const auto& c : cases) {
        Terse t;
        ASSERT_FALSE(t.report->run_start(c.count, c.seed));
        EXPECT_EQ(t.out.text, c.expected);
    }
}

// 200 results make two full lines of 87 and a rest of 26. The counter shows all results so far, 87
// and then 174, and the unfinished last line has none.
TEST(TerseReport, ProgressCounterClosesEveryLineOf87Characters) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(200, std::nullopt));
    t.passes(200);
    const std::string dots87(87, '.');
    EXPECT_EQ(t.out.text, "\nrunning 200 tests\n" + dots87 + " 87/200\n" + dots87 + " 174/200\n" +
                              std::string(26, '.'));
}

// The 87th character closes the line at once; the report does not wait for another result to do
// it.
TEST(TerseReport, ExactlyFullLastLineGetsItsCounter) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(87, std::nullopt));
    t.passes(87);
    EXPECT_EQ(t.out.text, "\nrunning 87 tests\n" + std::string(87, '.') + " 87/87\n");
}

// Of the three failures in a row only the first finds an open line and closes it with "3/6". The
// other two begin on a fresh line and get no counter. A time limit or a failure message makes no
// difference to the line written.
TEST(TerseReport, FailureLineClosesTheCurrentLineFirst) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(6, std::nullopt));
    t.passes(3);
    t.result(check("broken"), CheckResult::failed());
    t.result(check("late"), CheckResult::time_limit_exceeded());
    t.result(check("said_so"), CheckResult::failed_with("why"));
    t.passes(1);
    t.result(check("skip"), CheckResult::ignored());
    // The counter before a failure line does not count that failure; after it the count of
    // the next progress line does.
    EXPECT_EQ(t.out.text,
              "\nrunning 6 tests\n... 3/6\nbroken --- FAILED\nlate --- FAILED\nsaid_so --- "
              "FAILED\n.i");
}

// With no characters on the line there is nothing to close, so no "0/2" appears.
TEST(TerseReport, FailureAsFirstResultHasNoCounterBeforeIt) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(2, std::nullopt));
    t.result(check("first"), CheckResult::failed());
    t.passes(1);
    EXPECT_EQ(t.out.text, "\nrunning 2 tests\nfirst --- FAILED\n.");
}

// Line length and result count part ways here: the line is full at 87 dots, but with the failure
// before them the counter reads 88.
TEST(TerseReport, FailuresCountTowardsLaterProgressCounters) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(100, std::nullopt));
    t.result(check("f"), CheckResult::failed());
    t.passes(87);
    EXPECT_EQ(t.out.text,
              "\nrunning 100 tests\nf --- FAILED\n" + std::string(87, '.') + " 88/100\n");
}

// The notice is appended to the open line and brings its own newline, while the count of
// characters on the line stays at 2. So 2 + 85 = 87 triggers the counter, and the 86th dot starts
// the next line.
TEST(TerseReport, LongRunningNoticeContinuesTheLineWithoutResettingIt) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(90, std::nullopt));
    t.passes(2);
    ASSERT_FALSE(t.report->check_slow(check("sleepy")));
    t.passes(86);
    // The two dots before the notice still count: the counter comes after 85 more.
    EXPECT_EQ(t.out.text,
              "\nrunning 90 tests\n..test sleepy has been running for over 60 seconds\n" +
                  std::string(85, '.') + " 87/90\n.");
}

// The colour goes around the single character or the word FAILED. The counter and the check's name
// stay plain.
TEST(TerseReport, ResultCharactersAndFailureWordAreColouredOnlyWithColour) {
    Terse colored(options(true));
    ASSERT_FALSE(colored.report->run_start(3, std::nullopt));
    colored.passes(1);
    colored.result(check("skip"), CheckResult::ignored());
    colored.result(check("bad"), CheckResult::failed());
    EXPECT_EQ(colored.out.text,
              "\nrunning 3 tests\n<fg2>.<reset><fg3>i<reset> 2/3\nbad --- <fg1>FAILED<reset>\n");

    Terse plain;
    ASSERT_FALSE(plain.report->run_start(3, std::nullopt));
    plain.passes(1);
    plain.result(check("skip"), CheckResult::ignored());
    plain.result(check("bad"), CheckResult::failed());
    EXPECT_EQ(plain.out.text, "\nrunning 3 tests\n.i 2/3\nbad --- FAILED\n");
}

// A width of 5 turns "ab" into "ab" and three blanks, and the panic note comes after the padding.
// A check that does not ask for padding writes nothing at its start, and with several workers a
// padded one is silent too.
TEST(TerseReport, CheckStartWritesOnlyAPaddedNameInASingleWorkerRun) {
    CheckDescriptor padded = check("ab");
    padded.report_only.name_padding = NamePadding::PadRight;
    CheckDescriptor should_panic = padded;
    should_panic.expected_failure.kind = ExpectedFailure::Expected;

    Terse single(options(false, 5));
    ASSERT_FALSE(single.report->check_start(check("unpadded")));
    ASSERT_FALSE(single.report->check_start(padded));
    ASSERT_FALSE(single.report->check_start(should_panic));
    EXPECT_EQ(single.out.text, "test ab    ... test ab    - should panic ... ");

    Terse multi(options(false, 5, true));
    ASSERT_FALSE(multi.report->check_start(padded));
    EXPECT_EQ(multi.out.text, "");
}

// Benchmarks take no part in the progress count: after one benchmark and 87 passes the counter
// reads 87, not 88. With several workers the result line names the check itself; with one worker
// it starts at "bench".
TEST(TerseReport, BenchmarkResultIsALineOfItsOwnAndLeavesTheCountersAlone) {
    CheckResult bench;
    bench.kind = CheckResult::Benchmarked;
    // The figures are rounded to whole numbers, 1234.4 to 1234 and 56.6 to 57. The empty third
    // value leaves the throughput out of the line.
    bench.samples = {1234.4, 56.6, std::nullopt};

    Terse multi(options(false, 0, true));
    ASSERT_FALSE(multi.report->run_start(88, std::nullopt));
    multi.result(check("b"), bench);
    multi.passes(87);
    EXPECT_EQ(multi.out.text,
              "\nrunning 88 tests\ntest b ... bench: median 1234 ns/iter, spread 57 "
              "ns\n" +
                  std::string(87, '.') + " 87/88\n");

    Terse single(options(true));
    ASSERT_FALSE(single.report->run_start(1, std::nullopt));
    bench.samples.mib_per_second = 2.0;
    single.result(check("b"), bench);
    EXPECT_EQ(single.out.text,
              "\nrunning 1 test\n<fg6>bench<reset>: median 1234 ns/iter, spread 57 ns, 2 MiB/s\n");
}

// Only zeta gets a block, because alpha printed nothing, but both are listed, sorted by name. The
// output of the passing check stays hidden without show_output.
TEST(TerseReport, FinishWithFailuresWritesTheFailuresSectionWithBlocks) {
    Terse t;
    ASSERT_FALSE(t.report->run_start(3, std::nullopt));
    t.summary.total_count = 3;
    t.summary.passed_count = 1;
    t.summary.failed_count = 2;
    t.summary.filtered_out_count = 1;
    t.summary.passed_checks = {{check("fine"), "chatter\n"}};
    t.summary.failed_checks = {{check("zeta"), "zeta said\n"}, {check("alpha"), ""}};
    // Drops the text of run_start, so that the comparison covers the end of the run alone. Later
    // tests do the same.
    t.out.text.clear();
    EXPECT_EQ(
        t.finish(false),
        "\nfailures:\n\n---- zeta stdout ----\nzeta said\n\n\nfailures:\n    alpha\n    zeta\n"
        "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 1 filtered out; "
        "finished in 0.01s\n\n");
}

// An overtime check counts in failed_count but is kept in a list of its own. The failures section
// is still written, with neither its name nor its output.
TEST(TerseReport, OvertimeOnlyFailureGivesAnEmptyFailuresSection) {
    Terse t(options(true));
    ASSERT_FALSE(t.report->run_start(1, std::nullopt));
    t.summary.total_count = 1;
    t.summary.failed_count = 1;
    t.summary.overtime_checks = {{check("slow"), "output never shown\n"}};
    t.out.text.clear();
    EXPECT_EQ(t.finish(false),
              "\nfailures:\n\nfailures:\n\ntest result: <fg1>FAILED<reset>. 0 passed; 1 failed; 0 "
              "ignored; 0 measured; 0 filtered out; finished in 0.01s\n\n");
}

// "hi" has no newline of its own and gets one from the section. The quiet check has no block but
// still appears among the names.
TEST(TerseReport, ShowOutputAddsSuccessesBeforeTheSummary) {
    ReportOptions shown = options(true);
    shown.show_output = true;
    Terse t(shown);
    ASSERT_FALSE(t.report->run_start(2, std::nullopt));
    t.summary.total_count = 2;
    t.summary.passed_count = 2;
    t.summary.passed_checks = {{check("quiet"), ""}, {check("loud"), "hi"}};
    t.out.text.clear();
    EXPECT_EQ(
        t.finish(true),
        "\nsuccesses:\n\n---- loud stdout ----\nhi\n\nsuccesses:\n    loud\n    quiet\n"
        "\ntest result: <fg2>ok<reset>. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
        "out; finished in 0.01s\n\n");
}

TEST(TerseReport, IgnoreMessageLineOnlyForASingleAnnouncedIgnoredCheck) {
    CheckDescriptor with_message = check("later");
    with_message.ignore = true;
    with_message.ignore_message = "needs a GPU";
    const std::string summary_line =
        "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished "
        "in 0.01s\n\n";

    const struct {
        std::uint64_t announced;
        CheckDescriptor ignored;
        std::string tail;
    } cases[] = {
        {1, with_message, "test: later, ignore_message: needs a GPU\n\n"},
        {2, with_message, ""},
        {1, check("no_message"), ""},
    };
    // The announced count is the one given to run_start and has to be remembered until run_finish:
    // with 2 announced, the same single ignored check adds no line.
    for (const auto& c : cases) {
        Terse t;
        ASSERT_FALSE(t.report->run_start(c.announced, std::nullopt));
        t.summary.ignored_count = 1;
        t.summary.ignored_checks = {{c.ignored, ""}};
        t.out.text.clear();
        EXPECT_EQ(t.finish(true), summary_line + c.tail) << c.announced << " " << c.ignored.name;
    }
}

// Blocks keep the order of the entries while the names are sorted by byte value, so "Alpha" comes
// before "alpha" and the name starting with C3 comes last. Equal names are both kept. A newline is
// added after each output even if it ends in one, which leaves a blank line after "first".
TEST(ResultsSection, NamesInByteOrderAndOutputMadeValidText) {
    RecordingChannel out;
    const ResultEntries entries = {
        {check("zeta"), ""},         {check("\xc3\xa9t\xc3\xa9"), "bad \xff byte"},
        {check("alpha"), "first\n"}, {check("Alpha"), ""},
        {check("alpha"), "second"},
    };
    ASSERT_FALSE(write_results_section(out, "failures", entries));
    EXPECT_FALSE(out.unflushed);
    EXPECT_EQ(out.text,
              "\nfailures:\n\n"
              "---- \xc3\xa9t\xc3\xa9 stdout ----\nbad \xef\xbf\xbd byte\n"
              "---- alpha stdout ----\nfirst\n\n"
              "---- alpha stdout ----\nsecond\n"
              "\nfailures:\n    Alpha\n    alpha\n    alpha\n    zeta\n    \xc3\xa9t\xc3\xa9\n");
}

TEST(ResultsSection, EmptyListIsTheHeadingTwice) {
    RecordingChannel out;
    ASSERT_FALSE(write_results_section(out, "failures (time limit exceeded)", {}));
    EXPECT_EQ(out.text, "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n");
}

// run_finish also has to work without a run_start before it. Resetting the duration removes the
// whole last part, including its semicolon.
TEST(TerseReport, SummaryWithoutDurationHasNoFinishedPart) {
    Terse t;
    t.summary.run_duration.reset();
    EXPECT_EQ(t.finish(true),
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

// The counts handed to listing_finish leave nothing in the text.
TEST(TerseReport, ListingWritesCheckLinesOnly) {
    Terse t;
    ASSERT_FALSE(t.report->listing_start());
    ASSERT_FALSE(t.report->check_listed(check("one"), "test"));
    ASSERT_FALSE(t.report->check_listed(check("two"), "benchmark"));
    ASSERT_FALSE(t.report->listing_finish(ListingCounts{1, 1, 0}));
    EXPECT_EQ(t.out.text, "one: test\ntwo: benchmark\n");
}

TEST(TerseReport, WriteErrorIsReturnedAndStopsTheEvent) {
    Terse t;
    t.summary.failed_count = 1;
    t.summary.failed_checks = {{check("x"), "out"}};
    t.out.fail_from_write = 1;  // the heading goes out, the rest does not
    const IoResult<bool> r = t.report->run_finish(t.summary);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().render(), IoError::from_errno(EPIPE).render());
    EXPECT_EQ(t.out.text, "\nfailures:\n");

    Terse dot;
    // Here the very first write fails, so the error has to come back from check_result itself and
    // not wait for the end of the run.
    dot.out.fail_from_write = 0;
    EXPECT_TRUE(dot.report->check_result(
        test_support::completed(check("p"), CheckResult::passed(), std::nullopt, ""), dot.summary));
}

}  // namespace
}  // namespace tarnwick::runner
