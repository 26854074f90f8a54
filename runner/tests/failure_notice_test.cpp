// Failure notices and raising: the header, the hint, the choice of trace mode, the reporter in
// force, and the boundary that catches what unwinds out of a check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/capture.hpp"
#include "base/thread_identity.hpp"
#include "failure/catch.hpp"
#include "failure/notice.hpp"
#include "failure/reporter.hpp"
#include "failure/trace_mode.hpp"
#include "failure/unwind.hpp"
#include "support/library_texts.hpp"
#include "tarnwick/runner/failure.hpp"

namespace {

using tarnwick::runner::NoticeMode;
using tarnwick::runner::TraceMode;

// The raise site that most tests pass in. Its parts reappear as literal text in the expected
// notices, such as `src/check.cpp:84:5:`, so a change here must be carried into those strings too.
const tarnwick::runner::SourceLocation WHERE{"src/check.cpp", 84, 5};
// The row of the check that runs.
const tarnwick::runner::SourceLocation ROW{"src/row.cpp", 12, 3};

// The trace mode is resolved at the process's first notice: these tests expect notices without
// a trace, whatever the shell that runs them has set.
const bool BACKTRACE_UNSET = unsetenv("BACKTRACE") == 0;

// Keeps every write apart, to see how many the notice took.
class RecordingSink final : public tarnwick::runner::ByteSink {
  public:
    // An empty result means success, so the writer under test carries on with its next piece. The
    // bytes are copied into a string of their own, and the caller's buffer may be reused once this
    // returns.
    tarnwick::runner::MaybeIoError write(std::string_view bytes) override {
        writes.emplace_back(bytes);
        return {};
    }
    // Glues the pieces together in order of arrival, for tests that care about the text and not
    // about how it was split.
    std::string joined() const {
        std::string all;
        for (const auto& w : writes) {
            all += w;
        }
        return all;
    }
    std::vector<std::string> writes;
};

// The short header must arrive as exactly one write, blank first line and closing newline
// included. The long one may be split, but its pieces must join to the same layout with nothing
// lost.
TEST(FailureNotice, HeaderIsOneWriteWhenItFitsAndWholeWhenItDoesNot) {
    RecordingSink short_sink;
    ASSERT_FALSE(tarnwick::runner::write_notice_header(short_sink, "checks::one", 4242, WHERE,
                                                       "assertion failed\n  left: 1\n right: 2")
                     .has_value());
    ASSERT_EQ(short_sink.writes.size(), 1u);
    EXPECT_EQ(short_sink.writes[0],
              "\nthread 'checks::one' (4242) panicked at src/check.cpp:84:5:\n"
              "assertion failed\n  left: 1\n right: 2\n");

    // 600 characters are enough to go past what one write takes. The test asks for more than one
    // piece and leaves the exact number open, so the size of the writer's buffer can change within
    // that bound.
    const std::string long_message(600, 'x');
    RecordingSink long_sink;
    ASSERT_FALSE(
        tarnwick::runner::write_notice_header(long_sink, "t", 7, WHERE, long_message).has_value());
    EXPECT_GT(long_sink.writes.size(), 1u);
    EXPECT_EQ(long_sink.joined(),
              "\nthread 't' (7) panicked at src/check.cpp:84:5:\n" + long_message + "\n");
}

// One flag passes through three notices. The suppressed one leaves it true, the first untraced one
// prints the hint and clears it, and the second untraced one finds it cleared and ends after the
// message.
TEST(FailureNotice, HintComesWithTheFirstUntracedNoticeOnly) {
    // A flag local to the test keeps the result independent of whether an earlier notice in this
    // process has already used up the shared hint.
    std::atomic<bool> hint_pending{true};
    const tarnwick::runner::NoticeText text{"worker", 9, WHERE, "boom"};
    const std::string header = "\nthread 'worker' (9) panicked at src/check.cpp:84:5:\nboom\n";

    RecordingSink suppressed;
    tarnwick::runner::write_notice(suppressed, text, NoticeMode::Suppressed, hint_pending);
    EXPECT_EQ(suppressed.joined(), header);
    EXPECT_TRUE(hint_pending.load()) << "a suppressed notice leaves the hint to a later one";

    // Each notice gets a fresh sink, because a sink keeps all it was given and `joined()` would
    // otherwise return the earlier notices as well.
    RecordingSink first;
    tarnwick::runner::write_notice(first, text, NoticeMode::NoTrace, hint_pending);
    EXPECT_EQ(first.joined(), header + std::string(tarnwick::runner::HINT_LINE));
    EXPECT_EQ(tarnwick::runner::HINT_LINE,
              "note: run with `BACKTRACE=1` environment variable to display a backtrace\n");

    RecordingSink second;
    tarnwick::runner::write_notice(second, text, NoticeMode::NoTrace, hint_pending);
    EXPECT_EQ(second.joined(), header);
}

// Refuses the first write (the header) and keeps the rest.
class HeaderRefusingSink final : public tarnwick::runner::ByteSink {
  public:
    tarnwick::runner::MaybeIoError write(std::string_view bytes) override {
        // The counter goes up after the comparison, so call one sees 0 and fails with ENOSPC,
        // while call two sees 1 and is kept. This drops the whole header only if the header comes
        // as a single write, which the short text used below ensures.
        if (refused_++ == 0) {
            return tarnwick::runner::IoError::from_errno(ENOSPC);
        }
        kept += bytes;
        return {};
    }
    std::string kept;

  private:
    int refused_ = 0;
};

// A failed header write must not end the notice early: the untraced notice still prints its hint
// and the traced one its backtrace. `kept` therefore starts directly with that second part.
TEST(FailureNotice, AHeaderThatCannotBeWrittenStillLeavesItsTraceOrHint) {
    const tarnwick::runner::NoticeText text{"worker", 9, WHERE, "boom"};
    std::atomic<bool> hint_pending{true};
    HeaderRefusingSink untraced;
    tarnwick::runner::write_notice(untraced, text, NoticeMode::NoTrace, hint_pending);
    EXPECT_EQ(untraced.kept, tarnwick::runner::HINT_LINE);
    EXPECT_FALSE(hint_pending.load()) << "the hint belongs to this notice, not to a later one";

    // A new sink is needed here because the refusal is counted per object; the one used above
    // would accept this header.
    HeaderRefusingSink traced;
    tarnwick::runner::write_notice(traced, text, NoticeMode::ShortTrace, hint_pending);
    EXPECT_TRUE(traced.kept.starts_with("stack backtrace:\n")) << traced.kept;
}

// Short and full traces both follow directly after the message, and neither touches the hint flag,
// which is still true at the end. The short form closes with a line that tells how to get the
// verbose one.
TEST(FailureNotice, TracedNoticesCarryTheTraceAndNoHint) {
    std::atomic<bool> hint_pending{true};
    const tarnwick::runner::NoticeText text{"worker", 9, WHERE, "boom"};
    RecordingSink short_sink;
    tarnwick::runner::write_notice(short_sink, text, NoticeMode::ShortTrace, hint_pending);
    const std::string short_out = short_sink.joined();
    EXPECT_NE(short_out.find("boom\nstack backtrace:\n"), std::string::npos) << short_out;
    EXPECT_TRUE(short_out.ends_with("for a verbose backtrace.\n")) << short_out;

    RecordingSink full_sink;
    // In the pattern below, the plus belongs to the space before it: `: +0x` means a colon, one or
    // more spaces, then 0x. Any width of padding before the address is therefore accepted.
    tarnwick::runner::write_notice(full_sink, text, NoticeMode::FullTrace, hint_pending);
    const std::string full_out = full_sink.joined();
    // The address is right-aligned in a column as wide as the machine's longest.
    EXPECT_TRUE(std::regex_search(full_out, std::regex("boom\nstack backtrace:\n   0: +0x")))
        << full_out;
    EXPECT_TRUE(hint_pending.load());
}

// The match is exact in case and spacing. "full" gives the full trace, while "FULL" and "full "
// count as merely set and give the short one. Likewise "0" turns traces off but " 0" does not, and
// an empty value differs from an unset one.
TEST(FailureNotice, BacktraceValuesMapToModes) {
    const std::pair<const char*, TraceMode> cases[] = {
        {nullptr, TraceMode::NoTrace},   {"0", TraceMode::NoTrace},
        {"full", TraceMode::FullTrace},  {"1", TraceMode::ShortTrace},
        {"FULL", TraceMode::ShortTrace}, {"", TraceMode::ShortTrace},
        {" 0", TraceMode::ShortTrace},   {"full ", TraceMode::ShortTrace},
        {"\xff", TraceMode::NoTrace},  // not text: as if unset
    };
    for (const auto& [value, mode] : cases) {
        EXPECT_EQ(tarnwick::runner::trace_mode_from(value), mode) << (value ? value : "(unset)");
    }
}

// The mode may already have been resolved by an earlier notice in this process, so the test takes
// whatever the first call returns, changes the variable, and checks that the second call returns
// the same.
TEST(FailureNotice, ProcessModeIsResolvedOnceAndKept) {
    const TraceMode first = tarnwick::runner::process_trace_mode();
    EXPECT_EQ(first, TraceMode::NoTrace);
    // Picks a value that maps to a different mode than the one in force: from NoTrace or
    // ShortTrace it is "full", from FullTrace it is "0". With an equal value the check below would
    // pass even if the variable were read again.
    const char* other = first == TraceMode::FullTrace ? "0" : "full";
    ASSERT_EQ(setenv("BACKTRACE", other, 1), 0);
    EXPECT_EQ(tarnwick::runner::process_trace_mode(), first);
    // Leaves the environment as the other tests expect it, with the variable unset.
    unsetenv("BACKTRACE");
}

// A global, because the table below holds plain function pointers and a lambda that captured a
// local counter could not convert to one.
int g_mode_lookups = 0;
TraceMode short_mode_counted() {
    ++g_mode_lookups;
    return TraceMode::ShortTrace;
}
TraceMode no_trace_counted() {
    ++g_mode_lookups;
    return TraceMode::NoTrace;
}

// The choice goes in order. A suppress flag wins over everything, even a second failure; then a
// failure count of 2 or more forces the full trace, even when the process mode is NoTrace; and
// only a first, unsuppressed failure asks for the process mode.
TEST(FailureNotice, NoticeModeByCleanupFlagFailureCountAndProcessMode) {
    struct Case {
        bool suppress;
        std::size_t failures;
        TraceMode (*process)();
        NoticeMode expected;
        int lookups;  // the process mode is only resolved when it decides
    };
    // The last row's lambda does not touch the counter, so it expects 0 lookups although its mode
    // is the one that decides.
    const Case cases[] = {
        {true, 1, &short_mode_counted, NoticeMode::Suppressed, 0},
        {true, 2, &short_mode_counted, NoticeMode::Suppressed, 0},
        {false, 2, &no_trace_counted, NoticeMode::FullTrace, 0},
        {false, 3, &short_mode_counted, NoticeMode::FullTrace, 0},
        {false, 1, &short_mode_counted, NoticeMode::ShortTrace, 1},
        {false, 1, &no_trace_counted, NoticeMode::NoTrace, 1},
        {false, 1, [] { return TraceMode::FullTrace; }, NoticeMode::FullTrace, 0},
    };
    for (const Case& c : cases) {
        // The counter is shared by all rows, so it has to start from zero for each.
        g_mode_lookups = 0;
        EXPECT_EQ(tarnwick::runner::choose_notice_mode(c.suppress, c.failures, c.process),
                  c.expected)
            << c.suppress << " " << c.failures;
        EXPECT_EQ(g_mode_lookups, c.lookups) << c.suppress << " " << c.failures;
    }
}

// What the recording reporter saw. It is held by a shared pointer so that the test and the
// installed reporter, which later changes hands, both refer to the same record.
struct Recorded {
    std::vector<tarnwick::runner::FailureInfo> infos;
    std::vector<std::size_t> thread_counts;
};

// Follows one reporter through its life: installed, it sees a raised failure; taken out, it still
// works when called by hand; and the next raise goes to the default reporter, which leaves the
// record untouched.
TEST(FailureReporter, InstalledReporterSeesTheFailureAndTakeReinstatesTheDefault) {
    auto recorded = std::make_shared<Recorded>();
    tarnwick::runner::set_failure_reporter([recorded](const tarnwick::runner::FailureInfo& info) {
        recorded->infos.push_back(info);
        // The count is read while the failure is being reported, when it must be 1. After
        // `call_catching` has returned, the same call gives 0.
        recorded->thread_counts.push_back(tarnwick::runner::thread_failure_count());
    });
    const auto payload = tarnwick::runner::call_catching(
        [] { tarnwick::runner::raise_failure_text("seen", WHERE); });
    ASSERT_TRUE(payload && payload->text);
    EXPECT_EQ(*payload->text, "seen");
    // This has to be an ASSERT, since the next line indexes the first element.
    ASSERT_EQ(recorded->infos.size(), 1u);
    // A reference into the vector. It must not be used after the direct call further down, which
    // appends a second element and may move the storage.
    const tarnwick::runner::FailureInfo& info = recorded->infos[0];
    EXPECT_EQ(info.payload.text, "seen");
    EXPECT_STREQ(info.location.file, WHERE.file);
    EXPECT_EQ(info.location.line, WHERE.line);
    EXPECT_EQ(info.location.column, WHERE.column);
    EXPECT_TRUE(info.unwind_allowed);
    EXPECT_FALSE(info.suppress_trace);
    EXPECT_EQ(recorded->thread_counts, std::vector<std::size_t>{1});
    EXPECT_EQ(tarnwick::runner::thread_failure_count(), 0u)
        << "caught: the thread handles no failure";
    EXPECT_EQ(tarnwick::runner::process_failure_count(), 0u);

    // Taking hands back the recording reporter itself and puts the default back in force.
    tarnwick::runner::FailureReporter taken = tarnwick::runner::take_failure_reporter();
    // Calls the reporter as a plain function, without raising. The record grows to 2, which proves
    // that the object handed back is the recording one.
    taken(tarnwick::runner::FailureInfo{tarnwick::runner::FailurePayload::from_text("direct"),
                                        WHERE});
    EXPECT_EQ(recorded->infos.size(), 2u);

    // The default reporter writes to the thread's capture, so a buffer is put in place to read its
    // notice back. The record staying at 2 shows that the taken reporter was not called again.
    auto buffer = std::make_shared<tarnwick::runner::CaptureBuffer>();
    tarnwick::runner::set_thread_capture(buffer);
    (void)tarnwick::runner::call_catching(
        [] { tarnwick::runner::raise_failure_text("to the default", WHERE); });
    (void)tarnwick::runner::take_thread_capture();
    EXPECT_EQ(recorded->infos.size(), 2u);
    EXPECT_NE(buffer->take().view().find("panicked at src/check.cpp:84:5:\nto the default\n"),
              std::string::npos);
}

TEST(FailureReporter, DefaultReporterWritesIntoTheThreadsCaptureAndGivesItBack) {
    // Without BACKTRACE the notice ends in the hint or, once the hint has been shown, in
    // nothing at all.
    ASSERT_TRUE(BACKTRACE_UNSET);
    auto buffer = std::make_shared<tarnwick::runner::CaptureBuffer>();
    // Text already in the buffer must stay in front of the notice, which shows that the notice is
    // appended.
    buffer->append("printed before\n");
    tarnwick::runner::set_thread_capture(buffer);
    // Standard error is captured as well, to prove that a notice that went into the thread's
    // buffer was not also written there.
    testing::internal::CaptureStderr();
    // The body raises with its own location, so the notice must name `src/check.cpp` even though a
    // row is passed along.
    const auto payload = tarnwick::runner::call_check_body(
        []() -> tarnwick::runner::CheckOutcome {
            tarnwick::runner::raise_failure_text("captured", WHERE);
        },
        &ROW);
    const std::string on_stderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tarnwick::runner::thread_capture(), buffer) << "the slot holds the buffer again";
    (void)tarnwick::runner::take_thread_capture();
    ASSERT_TRUE(payload && payload->text);
    EXPECT_EQ(*payload->text, "captured");
    EXPECT_EQ(on_stderr, "");
    const std::string header = "printed before\n\nthread '" +
                               std::string(tarnwick::runner::current_thread_name()) + "' (" +
                               std::to_string(tarnwick::runner::current_thread_id()) +
                               ") panicked at src/check.cpp:84:5:\ncaptured\n";
    const std::string notice(buffer->take().view());
    EXPECT_TRUE(notice == header || notice == header + std::string(tarnwick::runner::HINT_LINE))
        << notice;
}

// Relies on no capture being in force on this thread, so any test that sets one has to take it out
// again before it ends.
TEST(FailureReporter, WithoutCaptureTheNoticeGoesToStandardError) {
    testing::internal::CaptureStderr();
    (void)tarnwick::runner::call_catching(
        [] { tarnwick::runner::raise_failure_text("uncaptured", WHERE); });
    const std::string on_stderr = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(on_stderr.starts_with("\nthread '")) << on_stderr;
    EXPECT_NE(on_stderr.find("panicked at src/check.cpp:84:5:\nuncaptured\n"), std::string::npos)
        << on_stderr;
}

// A child of an isolated run copies each notice to its parent beside its standard error; the
// parent keeps the last whole record, also when the child died while writing the next.
TEST(FailureNotice, ParentKeepsTheLastWholeRecordOfItsChildsNotices) {
    using tarnwick::runner::last_notice_record;
    using tarnwick::runner::notice_record;
    // The two numbers are the message's offset and length within the notice. The header line with
    // its newline is 30 characters long, then come the 3 of "one" or the 9 of "two\nlines", and
    // the final newline is left out.
    const std::string first = notice_record("thread 'a' panicked at x:1:1:\none\n", 30, 3);
    const std::string second = notice_record("thread 'b' panicked at y:2:2:\ntwo\nlines\n", 30, 9);
    struct Case {
        std::string records;
        std::optional<std::string> text;
        std::string message;
    };
    // Whatever follows the last whole record is ignored, be it a record cut four bytes short or
    // the bare start "12 3". In the row with "short", offset 2 plus length 9 makes 11, past the 5
    // characters of text, so nothing is returned.
    for (const Case& c : {
             Case{"", std::nullopt, ""},
             Case{first, "thread 'a' panicked at x:1:1:\none\n", "one"},
             Case{first + second, "thread 'b' panicked at y:2:2:\ntwo\nlines\n", "two\nlines"},
             // The child died in the middle of its second record.
             Case{first + second.substr(0, second.size() - 4),
                  "thread 'a' panicked at x:1:1:\none\n", "one"},
             Case{first + "12 3", "thread 'a' panicked at x:1:1:\none\n", "one"},
             // A message that would reach past its notice is no record.
             Case{notice_record("short", 2, 9), std::nullopt, ""},
             Case{"x y z\nabc", std::nullopt, ""},
         }) {
        const auto record = last_notice_record(c.records);
        // Stops the test on a mismatch, so that inside the `if` the expected text is known to be
        // present and can be dereferenced.
        ASSERT_EQ(record.has_value(), c.text.has_value()) << c.records;
        if (record) {
            EXPECT_EQ(record->text, *c.text);
            EXPECT_EQ(record->message, c.message);
        }
    }
}

TEST(FailureReporter, ChildCopiesEachNoticeItWritesToStandardErrorAsARecord) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    // From here on notices are also copied into the pipe. Nothing reads it until the failure is
    // over, so the record has to fit into the pipe's buffer, as this short one does.
    tarnwick::runner::copy_notices_to(fds[1]);
    testing::internal::CaptureStderr();
    (void)tarnwick::runner::call_catching([] {
        // The message itself looks like a notice header. Searching the text for the last "panicked
        // at" line would yield just "z"; the recorded offset and length give back the whole
        // message.
        tarnwick::runner::raise_failure_text("quoting: thread 'x' (1) panicked at y:1:1:\nz",
                                             WHERE);
    });
    const std::string on_stderr = testing::internal::GetCapturedStderr();
    // Copying is switched off before the descriptor is closed, or later notices would be written
    // to a closed or reused number.
    tarnwick::runner::copy_notices_to(-1);
    ::close(fds[1]);
    std::string records;
    char chunk[4096];
    // `read` returns 0 once the pipe is drained, because the write end has been closed above. With
    // that end still open, the loop would block forever.
    for (ssize_t got = 0; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
        records.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    const auto record = tarnwick::runner::last_notice_record(records);
    ASSERT_TRUE(record) << records;
    EXPECT_EQ(record->message, "quoting: thread 'x' (1) panicked at y:1:1:\nz");
    // The record holds the notice as standard error got it, from its first line on.
    EXPECT_TRUE(record->text.starts_with("thread '")) << record->text;
    // The record leaves out the blank line that opens the notice, so it is put back for the
    // comparison.
    EXPECT_EQ("\n" + std::string(record->text), on_stderr);
}

// A payload without text keeps its type name for the catcher, while the notice shows a fixed
// placeholder in place of a message.
TEST(FailureReporter, NonTextPayloadIsShownByItsPlaceholder) {
    auto buffer = std::make_shared<tarnwick::runner::CaptureBuffer>();
    tarnwick::runner::set_thread_capture(buffer);
    const auto payload = tarnwick::runner::call_catching([] {
        tarnwick::runner::raise_failure(tarnwick::runner::FailurePayload{std::nullopt, "Opaque"},
                                        WHERE, false);
    });
    (void)tarnwick::runner::take_thread_capture();
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->text);
    EXPECT_EQ(payload->type_name, "Opaque");
    EXPECT_NE(buffer->take().view().find(":84:5:\n<non-text payload>\n"), std::string::npos)
        << buffer->take().view();
}

// Every way out of a check becomes its payload, and every failure gets a notice: a raised one at
// its raise site, the others at the check's row, with neither trace nor hint.
TEST(FailureCatch, EveryWayOutOfACheckBecomesItsPayloadWithANotice) {
    // One way out of a check and what must come of it. An empty `text` together with an empty
    // `type_name` stands for a check that passed, in which case no payload is expected.
    struct Case {
        const char* what;
        tarnwick::runner::CheckBody body;
        std::optional<std::string> text;
        std::string type_name;
        std::string notice;  // after the thread's name and id; empty: none
    };
    const Case cases[] = {
        {"passes", []() -> tarnwick::runner::CheckOutcome { return std::nullopt; }, std::nullopt,
         "", ""},
        {"returns a failure text",
         []() -> tarnwick::runner::CheckOutcome { return std::string("returned text"); },
         "returned text", "", "panicked at src/row.cpp:12:3:\nreturned text\n"},
        {"raises",
         []() -> tarnwick::runner::CheckOutcome {
             tarnwick::runner::raise_failure_text("raised", WHERE);
         },
         "raised", "", "panicked at src/check.cpp:84:5:\nraised\n"},
        {"throws a standard exception",
         []() -> tarnwick::runner::CheckOutcome { throw std::runtime_error("thrown text"); },
         "thrown text", "",
         "panicked at src/row.cpp:12:3:\nuncaught exception of type `std::runtime_error`: "
         "thrown text\n"},
        {"reads past a vector's end",
         []() -> tarnwick::runner::CheckOutcome {
             // Index 5 in a vector of 2 makes `at` throw `std::out_of_range`. Its wording belongs
             // to the standard library in use, so the expected text comes from a helper given the
             // same two numbers.
             return std::to_string(std::vector<int>{1, 2}.at(5));
         },
         test_support::vector_at_message(5, 2), "",
         "panicked at src/row.cpp:12:3:\nuncaught exception of type `std::out_of_range`: " +
             test_support::vector_at_message(5, 2) + "\n"},
        {"throws something else", []() -> tarnwick::runner::CheckOutcome { throw 7; }, std::nullopt,
         "int", "panicked at src/row.cpp:12:3:\nuncaught exception of type `int`\n"},
    };
    const std::string header_start = "\nthread '" +
                                     std::string(tarnwick::runner::current_thread_name()) + "' (" +
                                     std::to_string(tarnwick::runner::current_thread_id()) + ") ";
    for (const Case& c : cases) {
        // A fresh buffer for each case, so that the comparison below sees this case's notice
        // alone.
        auto buffer = std::make_shared<tarnwick::runner::CaptureBuffer>();
        tarnwick::runner::set_thread_capture(buffer);
        // The row is the location for failures that bring none of their own: returned texts and
        // foreign exceptions. The raised case keeps its own site.
        const auto payload = tarnwick::runner::call_check_body(c.body, &ROW);
        (void)tarnwick::runner::take_thread_capture();
        // Either field is enough to expect a payload: `throw 7` has no text but the type name
        // "int", and the other failures have a text but no type name.
        if (c.text || !c.type_name.empty()) {
            ASSERT_TRUE(payload) << c.what;
            EXPECT_EQ(payload->text, c.text) << c.what;
            EXPECT_EQ(payload->type_name, c.type_name) << c.what;
        } else {
            EXPECT_FALSE(payload) << c.what;
        }
        EXPECT_EQ(tarnwick::runner::thread_failure_count(), 0u) << c.what;
        const std::string notice(buffer->take().view());
        if (c.notice.empty()) {
            EXPECT_EQ(notice, "") << c.what;
        } else {
            // Only a raised failure's notice may carry the process's one-time hint.
            const bool raised = c.text == "raised";
            EXPECT_TRUE(notice == header_start + c.notice ||
                        (raised && notice == header_start + c.notice +
                                                 std::string(tarnwick::runner::HINT_LINE)))
                << c.what << ": " << notice;
        }
    }
}

// A reporter set on this thread also serves a failure raised on another. The process-wide count is
// 1 while that failure is being reported and back to 0 once it is caught.
TEST(FailureCatch, AFailureOnAnotherThreadIsThatThreadsOwn) {
    std::optional<tarnwick::runner::FailurePayload> payload;
    // Starts at a value that the check below would reject, so a reporter that was not called
    // cannot pass unnoticed.
    std::size_t count_while_failing = 99;
    // The reporter holds a reference to a local variable, so it must be taken out again before
    // this test returns.
    tarnwick::runner::set_failure_reporter(
        [&count_while_failing](const tarnwick::runner::FailureInfo&) {
            count_while_failing = tarnwick::runner::process_failure_count();
        });
    // The catch has to happen inside the thread, because an exception that leaves a thread's
    // function ends the process. Joining before `payload` and the count are read makes plain
    // variables sufficient here.
    std::thread([&] {
        payload = tarnwick::runner::call_catching(
            [] { tarnwick::runner::raise_failure_text("elsewhere", WHERE); });
    }).join();
    (void)tarnwick::runner::take_failure_reporter();
    ASSERT_TRUE(payload && payload->text);
    EXPECT_EQ(*payload->text, "elsewhere");
    EXPECT_EQ(count_while_failing, 1u);
    EXPECT_EQ(tarnwick::runner::process_failure_count(), 0u);
    EXPECT_EQ(tarnwick::runner::thread_failure_count(), 0u);
}

}  // namespace
