/*
 * Compares the JSON report with literal expected text, byte for byte. A report made by
 * make_json_report writes into a recording channel, and the tests call its events directly,
 * without running any checks. They then look at the text that arrived, at how many writes it took
 * and whether it was flushed. Most event calls return something that is true on failure, hence the
 * many ASSERT_FALSE lines, while the end of a run returns a result holding the verdict. Escaping
 * is tested on its own first, because names, output and messages all need it.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/escape.hpp"
#include "report/report_format.hpp"
#include "report_channel.hpp"
#include "support/block_positions.hpp"
#include "support/completed_check.hpp"

namespace tarnwick::runner {
namespace {

using report_test::RecordingChannel;

TEST(JsonEscape, EscapesControlBytesQuoteBackslashAndDelOnly) {
    // The input that starts with a zero byte needs its explicit length of 6, or the string would
    // end up empty. In the invalid UTF-8 case the literal is split before "b", which would
    // otherwise be read as another hex digit. There \xff gives one U+FFFD, the three bytes of the
    // surrogate \xed\xa0\x80 give three, and the cut-off \xe2\x82 gives one.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain name_1", "plain name_1"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\x00\x01\x0b\x0e\x1b\x1f", 6), "\\u0000\\u0001\\u000b\\u000e\\u001b\\u001f"},
        {"say \"hi\" \\ there", "say \\\"hi\\\" \\\\ there"},
        {"\x7f", "\\u007f"},
        {" /~", " /~"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2"},
        {"", ""},
        // Bytes that are not UTF-8 become U+FFFD on the way, whatever block they end in.
        {"a\xff"
         "b\xed\xa0\x80\xe2\x82",
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"0123456789abcdefghijklmnopqrstuvwxyz\n", "0123456789abcdefghijklmnopqrstuvwxyz\\n"},
    };
    for (const auto& c : cases) {
        // Trying one position would not be enough: a sequence can be handled correctly inside a
        // block and wrongly where it crosses into the next.
        block_positions::expect_at_every_position(c.in, c.out, json_escape);
    }
}

// The callers here pass string literals, which live until the program ends, so the name stays
// valid however the descriptor holds it.
CheckDescriptor check(std::string_view name) {
    CheckDescriptor d;
    d.name = name;
    d.kind = CheckKind::Integration;
    return d;
}

ReportOptions shown(bool show_output) {
    ReportOptions options;
    options.show_output = show_output;
    return options;
}

struct Json {
    // Must stay declared before report. Members are built in this order and destroyed in reverse,
    // so the channel exists for as long as the report that writes to it.
    RecordingChannel out;
    std::unique_ptr<ReportFormat> report;

    explicit Json(bool show_output = false) : report(make_json_report(out, shown(show_output))) {}

    // The bytes of the one write the last event made.
    std::string last_line() const {
        // Reading a line also checks that the event was flushed. If nothing was written, the
        // result is an empty string, which makes the comparison fail cleanly where back() on an
        // empty vector would be undefined.
        EXPECT_FALSE(out.unflushed);
        return out.writes.empty() ? std::string() : out.writes.back();
    }
};

TEST(JsonReport, RunEventsAreOneLineEachWithMembersInOrder) {
    Json j;
    ASSERT_FALSE(j.report->run_start(4, std::nullopt));
    EXPECT_EQ(j.last_line(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 4 }\n");
    // The largest 64-bit value shows that the seed is printed as an integer; a double could not
    // hold all of its digits.
    ASSERT_FALSE(j.report->run_start(1, 18446744073709551615ull));
    EXPECT_EQ(j.last_line(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": "
              "18446744073709551615 }\n");
    ASSERT_FALSE(j.report->check_start(check("a\"b")));
    EXPECT_EQ(j.last_line(),
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\\\"b\" }\n");
    ASSERT_FALSE(j.report->check_slow(check("sleepy")));
    EXPECT_EQ(j.last_line(),
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"sleepy\" }\n");
    // Four events made four writes, so no line was split or joined with another.
    EXPECT_EQ(j.out.writes.size(), 4u);
}

TEST(JsonReport, CheckResultMembersByKind) {
    CheckDescriptor ignored_with_message = check("later");
    ignored_with_message.ignore_message = "needs \"net\"";
    const std::string passed_head = "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ok\"";
    const std::string failed_head = "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\"";

    const struct {
        const char* what;
        CheckDescriptor check;
        CheckResult result;
        // Without a time the "exec_time" member is left out. Durations are given as seconds and
        // nanoseconds and printed in seconds without trailing zeros: 123'000 ns becomes 0.000123,
        // {1, 500'000'000} becomes 1.5 and {2, 0} becomes 2.
        std::optional<Duration> time;
        std::string output;
        // Matters for passed checks, whose output is hidden without it; a failed check's output is
        // written even when this is false. Empty output gives no "stdout" member.
        bool show_output;
        // The whole line, so the order of members counts as well: time, output, then message or
        // reason. In the last case \xff and the lone lead byte \xc3 each become one U+FFFD, and
        // the "z" after them is kept.
        std::string expected;
    } cases[] = {
        {"passed", check("c"), CheckResult::passed(), std::nullopt, "", false,
         passed_head + " }\n"},
        {"passed output hidden", check("c"), CheckResult::passed(), std::nullopt, "hi\n", false,
         passed_head + " }\n"},
        {"passed output shown", check("c"), CheckResult::passed(), std::nullopt, "hi\n", true,
         passed_head + ", \"stdout\": \"hi\\n\" }\n"},
        {"timed", check("c"), CheckResult::passed(), Duration::from_nanos(123'000), "x", true,
         passed_head + ", \"exec_time\": 0.000123, \"stdout\": \"x\" }\n"},
        {"failed", check("c"), CheckResult::failed(), std::nullopt, "notice\n", false,
         failed_head + ", \"stdout\": \"notice\\n\" }\n"},
        {"failed silently", check("c"), CheckResult::failed(), std::nullopt, "", false,
         failed_head + " }\n"},
        {"with message", check("c"), CheckResult::failed_with("line1\nline2\t\x1b"),
         Duration{1, 500'000'000}, "out", false,
         failed_head +
             ", \"exec_time\": 1.5, \"stdout\": \"out\", \"message\": \"line1\\nline2\\t\\u001b\" "
             "}\n"},
        {"overtime", check("c"), CheckResult::time_limit_exceeded(), Duration{2, 0}, "o", false,
         failed_head + ", \"exec_time\": 2, \"stdout\": \"o\", \"reason\": \"time limit exceeded\" "
                       "}\n"},
        {"ignored", check("c"), CheckResult::ignored(), std::nullopt, "", false,
         "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ignored\" }\n"},
        {"ignored with message", ignored_with_message, CheckResult::ignored(), std::nullopt, "",
         false,
         "{ \"type\": \"test\", \"name\": \"later\", \"event\": \"ignored\", \"message\": \"needs "
         "\\\"net\\\"\" }\n"},
        {"invalid utf-8 message", check("c"), CheckResult::failed_with("bad \xc3"), std::nullopt,
         "", false, failed_head + ", \"message\": \"bad \xef\xbf\xbd\" }\n"},
        {"invalid utf-8", check("c"), CheckResult::failed(), std::nullopt, "a\xff\xc3z", false,
         failed_head + ", \"stdout\": \"a\xef\xbf\xbd\xef\xbf\xbdz\" }\n"},
    };
    for (const auto& c : cases) {
        // A new report and channel for each case, so the count of one write below covers this
        // result alone.
        Json j(c.show_output);
        RunSummary summary;
        ASSERT_FALSE(j.report->check_result(
            test_support::completed(c.check, c.result, c.time, c.output), summary));
        EXPECT_EQ(j.out.writes.size(), 1u) << c.what;
        EXPECT_EQ(j.last_line(), c.expected) << c.what;
    }
}

TEST(JsonReport, BenchmarkResultLine) {
    Json j;
    CheckResult bench;
    bench.kind = CheckResult::Benchmarked;
    // Median, deviation and throughput, in that order. The whole number 3 must be printed without
    // a decimal point, and the line carries no "event" member.
    bench.samples = {1250.5, 3, 99.25};
    ASSERT_FALSE(j.report->check_result(
        test_support::completed(check("b"), bench, std::nullopt, ""), RunSummary{}));
    EXPECT_EQ(j.last_line(),
              "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1250.5, \"deviation\": 3, "
              "\"mib_per_second\": 99.25 }\n");
}

TEST(JsonReport, RunFinishCountsAndSuccess) {
    RunSummary summary;
    summary.passed_count = 3;
    summary.ignored_count = 1;
    summary.filtered_out_count = 2;
    summary.run_duration = Duration{0, 62'500'000};
    {
        Json j;
        const IoResult<bool> r = j.report->run_finish(summary);
        // ok() says that the line could be written, value() whether the run succeeded. A run with
        // failed checks is still ok() here, as the second block shows.
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.value());
        EXPECT_EQ(
            j.last_line(),
            "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": 0, "
            "\"ignored\": 1, \"measured\": 0, \"filtered_out\": 2, \"exec_time\": 0.0625 }\n");
    }
    // The same summary is used again with one failure, which alone turns the event to "failed" and
    // the value to false. The zero duration is printed as a plain 0.
    summary.failed_count = 1;
    summary.run_duration = Duration{};
    {
        Json j;
        const IoResult<bool> r = j.report->run_finish(summary);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(r.value());
        EXPECT_EQ(j.last_line(),
                  "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 3, \"failed\": 1, "
                  "\"ignored\": 1, \"measured\": 0, \"filtered_out\": 2, \"exec_time\": 0 }\n");
    }
}

TEST(JsonReport, ListingLines) {
    Json j;
    CheckDescriptor d = check("geo\\metry");
    d.source_path = "tests/a b.cpp";
    d.start_line = 12;
    d.start_col = 5;
    d.end_line = 12;
    d.end_col = 40;
    // Copied after the position is filled in, so both entries share it and differ in name and
    // ignore settings.
    CheckDescriptor ignored = d;
    ignored.name = "off";
    ignored.ignore = true;
    ignored.ignore_message = "flaky";

    ASSERT_FALSE(j.report->listing_start());
    ASSERT_FALSE(j.report->check_listed(d, "test"));
    ASSERT_FALSE(j.report->check_listed(ignored, "benchmark"));
    // The total of 2 is one test plus one benchmark. The ignored entry is already one of these and
    // is not added again.
    ASSERT_FALSE(j.report->listing_finish(ListingCounts{1, 1, 1}));
    EXPECT_EQ(
        j.out.text,
        "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"geo\\\\metry\", "
        "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"tests/a b.cpp\", "
        "\"start_line\": 12, \"start_col\": 5, \"end_line\": 12, \"end_col\": 40 }\n"
        "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"off\", "
        "\"ignore\": true, \"ignore_message\": \"flaky\", \"source_path\": \"tests/a b.cpp\", "
        "\"start_line\": 12, \"start_col\": 5, \"end_line\": 12, \"end_col\": 40 }\n"
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 1, "
        "\"total\": 2, \"ignored\": 1 }\n");
    EXPECT_EQ(j.out.writes.size(), 4u);
}

TEST(JsonReport, WriteErrorIsReturned) {
    Json j;
    // Counting starts at zero, so even the first write fails.
    j.out.fail_from_write = 0;
    EXPECT_TRUE(j.report->run_start(1, std::nullopt));
    // Called although the previous event failed, to show that the end of the run reports the error
    // too. The system's own error code must come through, not just the fact of a failure.
    const IoResult<bool> r = j.report->run_finish(RunSummary{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().raw_os_error(), EPIPE);
    EXPECT_EQ(j.out.text, "");
}

}  // namespace
}  // namespace tarnwick::runner
