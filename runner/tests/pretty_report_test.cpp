/*
 * Pins down, byte for byte in nearly all cases, what the pretty report writes for the events of a
 * run: start, check start and result, slow notice, final summary and listing. A test builds a
 * formatter over a recording channel, sends it events directly without running any check, then
 * takes the recorded text and compares it. The channel outlives the formatters built in a test, so
 * text and write counts carry over until they are taken or reset. Taking the text also verifies
 * that the event flushed it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "report/report_format.hpp"
#include "support/completed_check.hpp"

namespace tarnwick::runner {
namespace {

// Records bytes, shows colour primitives as markers, and remembers whether anything written
// was left unflushed.
class FakeChannel final : public OutputChannel {
  public:
    // A failing write records nothing, neither text nor count. WriteErrorsReachTheCaller expects
    // errno 28 to come back as StorageFull.
    MaybeIoError write(std::string_view bytes) override {
        if (fail_writes) {
            return IoError::from_errno(28);
        }
        text += bytes;
        ++writes;
        unflushed = true;
        return std::nullopt;
    }
    // Clears the mark that write sets, and succeeds even while fail_writes is on.
    MaybeIoError flush() override {
        unflushed = false;
        return std::nullopt;
    }
    // The marker goes into the same string as the text, so a test sees exactly where a colour
    // begins and ends. It does not count as a write, does not mark the channel unflushed and
    // ignores fail_writes.
    IoResult<bool> set_foreground(std::uint32_t color) override {
        text += "<fg" + std::to_string(color) + ">";
        return true;
    }
    IoResult<bool> reset_attributes() override {
        text += "<reset>";
        return true;
    }

    std::string text;
    // Counts calls to write, not bytes. PrettyReportTest::written leaves it alone, so a test that
    // checks it sets it to 0 just before the event of interest.
    std::size_t writes = 0;
    bool unflushed = false;
    bool fail_writes = false;
};

// The integration kind matters for timing: it selects the 500 ms and 1 s thresholds that
// TimeAnnotationIsColouredByThreshold relies on.
CheckDescriptor check(std::string_view name) {
    CheckDescriptor d;
    d.name = name;
    d.kind = CheckKind::Integration;
    return d;
}

// Owns one channel and the current formatter. By default the report is coloured, has a single
// worker, shows no times, pads to width 0 and leaves out the output of passed checks.
class PrettyReportTest : public ::testing::Test {
  protected:
    // Replaces the formatter on each call, which destroys the previous one and leaves references
    // to it dangling. A test that sends several events to one formatter keeps the returned
    // reference instead of calling this again.
    ReportFormat& report(bool color = true, bool multi = false,
                         std::optional<TimingSettings> timing = std::nullopt,
                         std::uint64_t width = 0, bool show_output = false) {
        ReportOptions options;
        options.color = color;
        options.multi_worker = multi;
        options.timing = timing;
        options.show_output = show_output;
        options.column_width = width;
        report_ = make_pretty_report(out_, options);
        return *report_;
    }
    // What was written since the last call; every event must have flushed what it wrote.
    std::string written() {
        EXPECT_FALSE(out_.unflushed) << "bytes left unflushed";
        std::string text = std::move(out_.text);
        // A moved-from string is valid but its content is unspecified, so without this the next
        // event's text could follow leftovers.
        out_.text.clear();
        return text;
    }

    // Declared before report_ so that it is destroyed after the formatter that writes to it.
    FakeChannel out_;
    std::unique_ptr<ReportFormat> report_;
};

// Only a count of 1 takes the singular. Seed 0 is still announced, since it is the optional being
// empty that hides the seed, and the largest 64-bit seed must print in full, neither negative nor
// rounded.
TEST_F(PrettyReportTest, RunStartAnnouncesCountAndSeed) {
    struct Case {
        std::uint64_t count;
        std::optional<std::uint64_t> seed;
        const char* line;
    } cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {4, std::nullopt, "\nrunning 4 tests\n"},
        {4, 1, "\nrunning 4 tests (shuffle seed: 1)\n"},
        {1, 0, "\nrunning 1 test (shuffle seed: 0)\n"},
        {2, 18446744073709551615u, "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        // Events return an optional error, so a false value here means success.
        ASSERT_FALSE(report().run_start(c.count, c.seed));
        EXPECT_EQ(written(), c.line);
    }
}

// The name has to be out and flushed when check_start returns, so that a reader sees which check
// is running; the result later completes the same line.
TEST_F(PrettyReportTest, SingleWorkerWritesTheNameBeforeTheCheckRuns) {
    ReportFormat& r = report(false, false);
    const RunSummary summary;
    ASSERT_FALSE(r.check_start(check("alpha")));
    EXPECT_EQ(written(), "test alpha ... ");
    ASSERT_FALSE(r.check_result(
        test_support::completed(check("alpha"), CheckResult::passed(), std::nullopt, ""), summary));
    EXPECT_EQ(written(), "ok\n");
}

// With several workers a name written at the start could be cut off from its result by another
// check's line, so check_start stays silent and the result brings the whole line.
TEST_F(PrettyReportTest, MultiWorkerWritesTheWholeLineWithTheResult) {
    ReportFormat& r = report(false, true);
    const RunSummary summary;
    ASSERT_FALSE(r.check_start(check("alpha")));
    EXPECT_EQ(written(), "");
    ASSERT_FALSE(r.check_result(
        test_support::completed(check("alpha"), CheckResult::passed(), std::nullopt, ""), summary));
    EXPECT_EQ(written(), "test alpha ... ok\n");
}

// Without colour a check's line is plain text and goes out in one write, timed or not, whole
// or completing the name part a single-worker run wrote before the check.
TEST_F(PrettyReportTest, PlainCheckLinesGoOutInOneWrite) {
    const RunSummary summary;
    for (const bool multi : {false, true}) {
        ReportFormat& r = report(false, multi, TimingSettings{});
        ASSERT_FALSE(r.check_start(check("alpha")));
        (void)written();
        // Reset after the name part has been taken, so the count covers the result alone. The 2 ms
        // given below must show as 0.002s.
        out_.writes = 0;
        ASSERT_FALSE(r.check_result(test_support::completed(check("alpha"), CheckResult::failed(),
                                                            Duration::from_millis(2), ""),
                                    summary));
        EXPECT_EQ(written(), multi ? "test alpha ... FAILED <0.002s>\n" : "FAILED <0.002s>\n");
        EXPECT_EQ(out_.writes, 1u) << "multi-worker: " << multi;
    }
}

// Runs each case with and without colour. In multi-worker mode the result carries the name part,
// so no check_start is needed. Neither the captured output "out" nor the failure message "why" may
// appear on the line.
TEST_F(PrettyReportTest, ResultWordsAndTheirColours) {
    // The reason for ignoring is read from the descriptor, not from the result: both ignored cases
    // pass the same CheckResult::ignored().
    CheckDescriptor ignored_with_reason = check("c");
    ignored_with_reason.ignore = true;
    ignored_with_reason.ignore_message = "needs a GPU";
    CheckDescriptor ignored = check("c");
    ignored.ignore = true;
    struct Case {
        const char* label;
        CheckDescriptor descriptor;
        CheckResult result;
        const char* colored;
        const char* plain;
    } cases[] = {
        {"passed", check("c"), CheckResult::passed(), "<fg2>ok<reset>\n", "ok\n"},
        {"failed", check("c"), CheckResult::failed(), "<fg1>FAILED<reset>\n", "FAILED\n"},
        {"failed with a message, shown later", check("c"), CheckResult::failed_with("why"),
         "<fg1>FAILED<reset>\n", "FAILED\n"},
        {"ignored", ignored, CheckResult::ignored(), "<fg3>ignored<reset>\n", "ignored\n"},
        {"ignored with a reason", ignored_with_reason, CheckResult::ignored(),
         "<fg3>ignored, needs a GPU<reset>\n", "ignored, needs a GPU\n"},
        {"over its time", check("c"), CheckResult::time_limit_exceeded(),
         "<fg1>FAILED (time limit exceeded)<reset>\n", "FAILED (time limit exceeded)\n"},
    };
    const RunSummary summary;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(
            report(true, true)
                .check_result(test_support::completed(c.descriptor, c.result, std::nullopt, "out"),
                              summary));
        EXPECT_EQ(written(), "test c ... " + std::string(c.colored));
        ASSERT_FALSE(
            report(false, true)
                .check_result(test_support::completed(c.descriptor, c.result, std::nullopt, "out"),
                              summary));
        EXPECT_EQ(written(), "test c ... " + std::string(c.plain));
    }
}

// Checks the shape of the line and not its figures: the fixed head, then at least one more
// character, then the line's one newline at the very end.
TEST_F(PrettyReportTest, BenchmarkResultIsOneLine) {
    CheckResult bench;
    bench.kind = CheckResult::Benchmarked;
    bench.samples = {1234.0, 56.0, std::nullopt};
    ASSERT_FALSE(
        report(true, true)
            .check_result(test_support::completed(check("b"), bench, std::nullopt, ""), {}));
    const std::string text = written();
    const std::string head = "test b ... <fg6>bench<reset>: ";
    ASSERT_TRUE(text.starts_with(head)) << text;
    EXPECT_TRUE(text.ends_with("\n"));
    // The first newline is also the last character, so there is exactly one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_GT(text.size(), head.size() + 1);
}

// The width is 7 for all cases. "pad" gets four spaces to reach it, plus the one before the dots;
// "much_longer" has 11 characters and is neither cut nor padded. Short names such as "sp" stay as
// they are because their descriptors do not ask for PadRight.
TEST_F(PrettyReportTest, NamePartShowsModeAndPadsOnlyPaddedNames) {
    CheckDescriptor should_fail = check("sp");
    should_fail.expected_failure = {ExpectedFailure::Expected, {}};
    // Being ignored hides the "should panic" note, although the expected failure is still set.
    CheckDescriptor ignored_should_fail = should_fail;
    ignored_should_fail.ignore = true;
    CheckDescriptor compile_fail = check("cf");
    compile_fail.report_only.build_failure_expected = true;
    CheckDescriptor compile_only = check("co");
    compile_only.report_only.build_only = true;
    CheckDescriptor padded = check("pad");
    padded.report_only.name_padding = NamePadding::PadRight;
    CheckDescriptor longer = padded;
    longer.name = "much_longer";
    struct Case {
        CheckDescriptor descriptor;
        const char* part;
    } cases[] = {
        {should_fail, "test sp - should panic ... "},
        {ignored_should_fail, "test sp ... "},
        {compile_fail, "test cf - compile fail ... "},
        {compile_only, "test co - compile ... "},
        {padded, "test pad     ... "},
        {longer, "test much_longer ... "},
        {check("unpadded"), "test unpadded ... "},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(report(false, false, std::nullopt, 7).check_start(c.descriptor));
        EXPECT_EQ(written(), c.part);
    }
}

// Both thresholds are inclusive: 500 ms already takes the warning colour, 999 ms keeps it and 1000
// ms takes the critical one. Below 500 ms the time has no colour. The space before the time lies
// inside the coloured part. Without a check_start in single-worker mode, only the tail of the line
// is written.
TEST_F(PrettyReportTest, TimeAnnotationIsColouredByThreshold) {
    TimingSettings timing;  // integration: warn 500 ms, critical 1 s
    const auto ms = Duration::from_millis;
    struct Case {
        bool color;
        Duration time;
        const char* tail;
    } cases[] = {
        {true, ms(200), "<fg2>ok<reset> <0.200s>\n"},
        {true, ms(500), "<fg2>ok<reset><fg3> <0.500s><reset>\n"},
        {true, ms(999), "<fg2>ok<reset><fg3> <0.999s><reset>\n"},
        {true, ms(1000), "<fg2>ok<reset><fg1> <1.000s><reset>\n"},
        {false, ms(1000), "ok <1.000s>\n"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(
            report(c.color, false, timing)
                .check_result(
                    test_support::completed(check("t"), CheckResult::passed(), c.time, ""), {}));
        EXPECT_EQ(written(), c.tail);
    }
    // A time is shown only when the run measures times and this check has one.
    ASSERT_FALSE(
        report(false, false, std::nullopt)
            .check_result(test_support::completed(check("t"), CheckResult::passed(), ms(5), ""),
                          {}));
    EXPECT_EQ(written(), "ok\n");
    ASSERT_FALSE(
        report(false, false, timing)
            .check_result(
                test_support::completed(check("t"), CheckResult::ignored(), std::nullopt, ""), {}));
    EXPECT_EQ(written(), "ignored\n");
}

// No duration is passed in, so the 60 seconds are part of the notice's own text. It is a full line
// without colour, even in a coloured report.
TEST_F(PrettyReportTest, LongRunningNotice) {
    ASSERT_FALSE(report(true, true).check_slow(check("slowpoke")));
    EXPECT_EQ(written(), "test slowpoke has been running for over 60 seconds\n");
}

// Fills in the counts but leaves the lists of checks empty; tests add the entries they need. The
// total includes the one ignored check but not the three filtered out: summary_of(2, 0) gives 3.
RunSummary summary_of(std::uint64_t passed, std::uint64_t failed) {
    RunSummary s;
    s.passed_count = passed;
    s.failed_count = failed;
    s.ignored_count = 1;
    s.measured_count = 0;
    s.filtered_out_count = 3;
    s.total_count = passed + failed + 1;
    // The summary shows two decimals, so 10 ms reads 0.01s, while a check's own time has three.
    s.run_duration = Duration::from_millis(10);
    return s;
}

TEST_F(PrettyReportTest, SuccessfulSummary) {
    RunSummary s = summary_of(2, 0);
    s.failed_checks.emplace_back(check("never_shown"), "x");  // only failures decide the sections
    const IoResult<bool> ok = report().run_finish(s);
    ASSERT_TRUE(ok.ok());
    // The value tells whether the run passed; ok() above tells only whether the report could be
    // written.
    EXPECT_TRUE(ok.value());
    EXPECT_EQ(written(),
              "\ntest result: <fg2>ok<reset>. 2 passed; 0 failed; 1 ignored; 0 measured; 3 "
              "filtered out; finished in 0.01s\n\n");
}

// Like a check's line, the summary line goes out in one write when it carries no colour.
TEST_F(PrettyReportTest, PlainSummaryLineGoesOutInOneWrite) {
    // Even with two failures no failures section appears, because summary_of lists no failed
    // checks. That leaves the summary line as the only text, so one write is the whole count.
    for (const std::uint64_t failed : {0U, 2U}) {
        ReportFormat& r = report(false);
        out_.writes = 0;
        const IoResult<bool> ok = r.run_finish(summary_of(1, failed));
        ASSERT_TRUE(ok.ok());
        EXPECT_EQ(ok.value(), failed == 0);
        EXPECT_EQ(written(), "\ntest result: " + std::string(failed == 0 ? "ok" : "FAILED") +
                                 ". 1 passed; " + std::to_string(failed) +
                                 " failed; 1 ignored; 0 measured; 3 filtered out; finished in "
                                 "0.01s\n\n");
        EXPECT_EQ(out_.writes, 1u) << failed << " failed";
    }
}

// Blocks keep the order in which the checks were added, zeta before mid, while the names below are
// sorted. A newline follows each output: "zeta said" had its own and so gains a blank line, "mid"
// had none and just gets its line ended. The byte 0xFF is not valid UTF-8 and comes out as U+FFFD,
// the bytes EF BF BD. "alpha" printed nothing, so it appears among the names alone.
TEST_F(PrettyReportTest, FailuresSectionHasBlocksThenSortedNames) {
    RunSummary s = summary_of(0, 3);
    s.failed_checks.emplace_back(check("zeta"), "zeta said\n");
    s.failed_checks.emplace_back(check("alpha"), "");
    s.failed_checks.emplace_back(check("mid"), "bad \xff byte");
    const IoResult<bool> ok = report().run_finish(s);
    ASSERT_TRUE(ok.ok());
    EXPECT_FALSE(ok.value());
    EXPECT_EQ(written(),
              "\nfailures:\n"
              "\n---- zeta stdout ----\nzeta said\n\n"
              "---- mid stdout ----\nbad \xEF\xBF\xBD byte\n"
              "\nfailures:\n    alpha\n    mid\n    zeta\n"
              "\ntest result: <fg1>FAILED<reset>. 0 passed; 3 failed; 1 ignored; 0 measured; 3 "
              "filtered out; finished in 0.01s\n\n");
}

TEST_F(PrettyReportTest, FailuresWithoutOutputHaveNoBlock) {
    RunSummary s = summary_of(0, 1);
    // Without a duration the "finished in" part disappears together with its semicolon.
    s.run_duration.reset();
    // The heading is still written twice, the first time with nothing under it, since one
    // introduces the blocks and the other the names.
    s.failed_checks.emplace_back(check("quiet"), "");
    ASSERT_TRUE(report(false).run_finish(s).ok());
    EXPECT_EQ(
        written(),
        "\nfailures:\n\nfailures:\n    quiet\n"
        "\ntest result: FAILED. 0 passed; 1 failed; 1 ignored; 0 measured; 3 filtered out\n\n");
}

// The last argument turns show_output on, which brings in the successes. The single failure is the
// overtime check; failed_checks is empty, so there is no plain failures section. "silent" has no
// output and is only named.
TEST_F(PrettyReportTest, SuccessesComeFirstAndOvertimeChecksHaveTheirOwnSection) {
    RunSummary s = summary_of(2, 1);
    s.passed_checks.emplace_back(check("talker"), "hello");
    s.passed_checks.emplace_back(check("silent"), "");
    s.overtime_checks.emplace_back(check("sluggish"), "");
    ASSERT_TRUE(report(false, false, std::nullopt, 0, true).run_finish(s).ok());
    EXPECT_EQ(written(),
              "\nsuccesses:\n\n---- talker stdout ----\nhello\n"
              "\nsuccesses:\n    silent\n    talker\n"
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    sluggish\n"
              "\ntest result: FAILED. 2 passed; 1 failed; 1 ignored; 0 measured; 3 filtered out; "
              "finished in 0.01s\n\n");
}

// listing_start writes nothing, as the first text read is the line of "alpha" alone. In the totals
// the two numbers choose singular or plural separately, the third count is not shown, and the
// blank line before them is dropped when all counts are zero.
TEST_F(PrettyReportTest, ListingLinesAndTotals) {
    ReportFormat& r = report();
    ASSERT_FALSE(r.listing_start());
    ASSERT_FALSE(r.check_listed(check("alpha"), "test"));
    EXPECT_EQ(written(), "alpha: test\n");
    struct Case {
        ListingCounts counts;
        const char* text;
    } cases[] = {
        {{4, 0, 0}, "\n4 tests, 0 benchmarks\n"}, {{1, 0, 0}, "\n1 test, 0 benchmarks\n"},
        {{0, 1, 0}, "\n0 tests, 1 benchmark\n"},  {{2, 3, 1}, "\n2 tests, 3 benchmarks\n"},
        {{0, 0, 0}, "0 tests, 0 benchmarks\n"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(report().listing_finish(c.counts));
        EXPECT_EQ(written(), c.text);
    }
}

// Errors must come back through both return types: as a filled optional from run_start and as a
// result without a value from run_finish, which keeps a failed write apart from a failed run.
TEST_F(PrettyReportTest, WriteErrorsReachTheCaller) {
    ReportFormat& r = report();
    // Set after the formatter is built, so the failures arise in the events themselves. Colour
    // calls still succeed, which means the error has to come from write.
    out_.fail_writes = true;
    const MaybeIoError start = r.run_start(1, std::nullopt);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->kind(), IoErrorKind::StorageFull);
    const IoResult<bool> finish = r.run_finish(summary_of(1, 0));
    ASSERT_FALSE(finish.ok());
    EXPECT_EQ(finish.error().kind(), IoErrorKind::StorageFull);
}

}  // namespace
}  // namespace tarnwick::runner
