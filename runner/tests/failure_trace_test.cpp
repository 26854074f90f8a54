// Stack traces: the walk's trimming and numbering over made-up stacks, the forms of names and
// paths, and one walk of this very thread through the two marker frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_sink.hpp"
#include "failure/function_name.hpp"
#include "failure/markers.hpp"
#include "failure/stack_trace.hpp"
#include "failure/trace_mode.hpp"
#include "support/debug_info.hpp"

namespace {

using tarnwick::runner::FrameSource;
using tarnwick::runner::TraceMode;
using tarnwick::runner::TraceSymbol;

// The ip is a return address, and zero stands for a frame with no address to resolve. Symbols run
// innermost first, so the last one owns the frame and those before it were inlined into it.
struct FakeFrame {
    std::uintptr_t ip;
    std::vector<TraceSymbol> symbols;
};

// A stack given frame by frame; resolving an address answers with the symbols of the frame
// whose return address is one past it, as the walk asks.
class FakeFrames final : public FrameSource {
  public:
    // Without a symbol table function_name() has no answer for any address, which leaves the walk
    // only resolve() to recognise the markers by.
    explicit FakeFrames(std::vector<FakeFrame> frames, bool symbol_table = false)
        : frames_(std::move(frames)), symbol_table_(symbol_table) {}

    std::optional<std::uintptr_t> next_frame() override {
        if (next_ < frames_.size()) {
            return frames_[next_++].ip;
        }
        return std::nullopt;
    }

    // The address is recorded before the search, so a lookup that finds nothing counts too. For a
    // frame at 0x1200 the walk asks for 0x11ff.
    std::vector<TraceSymbol> resolve(std::uintptr_t address) override {
        resolved.push_back(address);
        for (const FakeFrame& frame : frames_) {
            if (frame.ip != 0 && frame.ip - 1 == address) {
                return frame.symbols;
            }
        }
        return {};
    }

    // With a symbol table, a frame's own function is its outermost symbol.
    std::optional<std::string> function_name(std::uintptr_t address) override {
        for (const FakeFrame& frame : frames_) {
            // Lookups here are not added to resolved, which keeps that list a record of full
            // symbol reads.
            if (symbol_table_ && frame.ip != 0 && frame.ip - 1 == address &&
                !frame.symbols.empty()) {
                return frame.symbols.back().name;
            }
        }
        return std::nullopt;
    }

    std::vector<std::uintptr_t> resolved;

  private:
    std::vector<FakeFrame> frames_;
    bool symbol_table_;
    std::size_t next_ = 0;
};

// Column 0 means none is known: these entries show file:line, while a symbol with a column shows
// file:line:column.
TraceSymbol named(std::string name, std::string file = "/work/src/a.cpp", std::uint32_t line = 7) {
    return TraceSymbol{std::move(name), std::move(file), line, 0};
}

// The shapes every failing stack has, innermost first.
const TraceSymbol MACHINERY =
    named("_ZN8tarnwick6runner12write_noticeEv", "/work/src/notice.cpp", 3);
// The walk goes from the innermost call outwards, so it meets the end marker first and starts
// printing after it, then stops printing at the begin marker.
const TraceSymbol END_MARKER = named("_ZN8tarnwick6runner23call_through_end_markerEPFvPvES1_");
const TraceSymbol RAISE = named("_ZN8tarnwick6runner13raise_failureEv", "/work/src/raise.cpp", 40);
const TraceSymbol BEGIN_MARKER = named("_ZN8tarnwick6runner25call_through_begin_markerEv");
const TraceSymbol TARNWICK_OUTSIDE =
    named("_ZN8tarnwick6runner10run_workerEv", "/work/src/worker.cpp", 9);

// Walks a source without a symbol table. A value in write_trace()'s result is an error, so an
// empty one is success.
std::string trace(TraceMode mode, std::vector<FakeFrame> frames,
                  std::optional<std::string_view> cwd = "/work") {
    std::string out;
    tarnwick::runner::StringSink sink(out);
    FakeFrames source(std::move(frames));
    EXPECT_FALSE(tarnwick::runner::write_trace(sink, mode, cwd, source).has_value());
    return out;
}

const std::string NOTE =
    "note: Some details are omitted, run with `BACKTRACE=full` for a verbose backtrace.\n";

// Neither the frames before the end marker nor those after the begin marker leave an omitted line.
// Numbers belong to entries rather than frames: 0x1300 gives entry 0, and the two symbols of
// 0x1400 give entries 1 and 2, the inlined helper first.
TEST(FailureTrace, ShortTraceShowsOnlyWhatLiesBetweenTheMarkersNumberedFromZero) {
    const std::string out =
        trace(TraceMode::ShortTrace,
              {
                  {0x1000, {MACHINERY}},
                  {0x1100, {MACHINERY}},
                  {0x1200, {END_MARKER}},
                  {0x1300, {RAISE}},
                  // The check was inlined into its wrapper: two entries from one frame.
                  {0x1400,
                   {named("_ZN5check6helperEv", "/work/src/check.cpp", 12),
                    named("_ZN5check4bodyEv", "/work/src/check.cpp", 20)}},
                  {0x1500, {BEGIN_MARKER}},
                  {0x1600, {TARNWICK_OUTSIDE}},
              });
    EXPECT_EQ(out,
              "stack backtrace:\n"
              "   0: tarnwick::runner::raise_failure\n"
              "             at ./src/raise.cpp:40\n"
              "   1: check::helper\n"
              "             at ./src/check.cpp:12\n"
              "   2: check::body\n"
              "             at ./src/check.cpp:20\n" +
                  NOTE);
}

// Markers do not count towards a gap: between 0x1300 and 0x1500 only 0x1400 is left, hence 1
// frame. The second gap counts zero, because neither 0x1800 nor 0x1900 has a name, so no omitted
// line appears and entry 2 follows entry 1 directly. Numbering runs on across gaps.
TEST(FailureTrace, LaterGapsAreCountedInFramesAndTheFirstIsDropped) {
    const std::string out =
        trace(TraceMode::ShortTrace, {
                                         {0x1000, {MACHINERY}},
                                         {0x1100, {END_MARKER}},
                                         {0x1200, {RAISE}},
                                         {0x1300, {BEGIN_MARKER}},
                                         {0x1400, {TARNWICK_OUTSIDE}},
                                         {0x1500, {END_MARKER}},
                                         {0x1600, {named("one")}},
                                         {0x1700, {BEGIN_MARKER}},
                                         // Unnamed while not printing: skipped, not counted.
                                         {0x1800, {TraceSymbol{}}},
                                         {0x1900, {}},
                                         {0x1a00, {END_MARKER}},
                                         {0x1b00, {named("two")}},
                                     });
    EXPECT_EQ(out,
              "stack backtrace:\n"
              "   0: tarnwick::runner::raise_failure\n"
              "             at ./src/raise.cpp:40\n"
              "      [... omitted 1 frame ...]\n"
              "   1: one\n"
              "             at ./src/a.cpp:7\n"
              "   2: two\n"
              "             at ./src/a.cpp:7\n" +
                  NOTE);
}

// Frames outside the printed stretch are told apart by the symbol table alone; their symbols
// are read only when a shown gap has to count them, and the trace reads the same either way.
TEST(FailureTrace, FramesOutsideThePrintedStretchAreReadOnlyWhenAGapCountsThem) {
    // The gap at 0x1500 is one stack frame with two symbols and is reported as 2 frames, so
    // inlined calls count too. Its last symbol is not a marker, so the table alone lets the walk
    // pass over it.
    const std::vector<FakeFrame> frames = {
        {0x1000, {MACHINERY}},    {0x1100, {MACHINERY}},
        {0x1200, {END_MARKER}},   {0x1300, {RAISE}},
        {0x1400, {BEGIN_MARKER}}, {0x1500, {named("inlined_into_runner"), TARNWICK_OUTSIDE}},
        {0x1600, {END_MARKER}},   {0x1700, {named("after")}},
        {0x1800, {BEGIN_MARKER}}, {0x1900, {TARNWICK_OUTSIDE}},
    };
    std::string with_table;
    tarnwick::runner::StringSink sink(with_table);
    FakeFrames source(frames, /*symbol_table=*/true);
    ASSERT_FALSE(
        tarnwick::runner::write_trace(sink, TraceMode::ShortTrace, "/work", source).has_value());

    EXPECT_EQ(with_table, trace(TraceMode::ShortTrace, frames));
    EXPECT_NE(with_table.find("      [... omitted 2 frames ...]\n   1: after\n"), std::string::npos)
        << with_table;
    // The machinery before the end marker and the runner after the last begin marker are never
    // read; the frame between the markers is read once, when the gap before "after" counts it.
    EXPECT_EQ(source.resolved, (std::vector<std::uintptr_t>{0x11ff, 0x12ff, 0x13ff, 0x15ff, 0x16ff,
                                                            0x14ff, 0x17ff}));
}

TEST(FailureTrace, GapWordingFollowsTheCount) {
    const std::string out = trace(TraceMode::ShortTrace, {
                                                             {0x1000, {MACHINERY}},
                                                             {0x1100, {END_MARKER}},
                                                             {0x1200, {RAISE}},
                                                             {0x1300, {BEGIN_MARKER}},
                                                             {0x1400, {TARNWICK_OUTSIDE}},
                                                             {0x1500, {TARNWICK_OUTSIDE}},
                                                             {0x1600, {END_MARKER}},
                                                             {0x1700, {named("after")}},
                                                         });
    EXPECT_NE(out.find("      [... omitted 2 frames ...]\n   1: after\n"), std::string::npos)
        << out;
}

TEST(FailureTrace, WhatCannotBeNamedIsShownAsUnknownOnlyWhilePrinting) {
    const std::string out =
        trace(TraceMode::ShortTrace,
              {
                  {0x1000, {END_MARKER}},
                  {0x1100, {}},  // resolves to nothing: no location line
                  {0x1200, {TraceSymbol{std::nullopt, "/work/src/b.cpp", 5, 2}}},
                  {0x0, {named("never resolved")}},  // a zero address has no entry
                  {0x1300, {named("/no/line", "/elsewhere/c.cpp", 0)}},  // a file without a line
                  {0x1400, {named("bad \xff name")}},  // not text: shown, never a marker
                  {0x1500, {BEGIN_MARKER}},
              });
    EXPECT_EQ(out,
              "stack backtrace:\n"
              "   0: <unknown>\n"
              "   1: <unknown>\n"
              "             at ./src/b.cpp:5:2\n"
              "   2: /no/line\n"
              "   3: bad \xEF\xBF\xBD name\n"
              "             at ./src/a.cpp:7\n" +
                  NOTE);
}

// The limit counts frames walked, markers included, not entries printed. Frame 1 is the end marker
// and f1 to f100 are frames 2 to 101, so the last entry is number 99 and f101 is not reached. The
// closing note still appears.
TEST(FailureTrace, ShortTraceExaminesAtMost101Frames) {
    std::vector<FakeFrame> frames = {{0x10, {END_MARKER}}};
    for (std::uintptr_t i = 1; i < 150; ++i) {
        frames.push_back({0x10 + i * 0x10, {named("f" + std::to_string(i), "/work/f.cpp", 1)}});
    }
    std::string out;
    tarnwick::runner::StringSink sink(out);
    FakeFrames source(frames);
    ASSERT_FALSE(
        tarnwick::runner::write_trace(sink, TraceMode::ShortTrace, "/work", source).has_value());
    EXPECT_EQ(source.resolved.size(), 101u);
    EXPECT_NE(out.find("  99: f100\n"), std::string::npos);
    EXPECT_EQ(out.find("f101"), std::string::npos);
    EXPECT_TRUE(out.ends_with(NOTE));
}

// Full mode keeps the markers, the parameter lists and the absolute paths, and adds no closing
// note. Both symbols of 0x1300 show the return address, not the one used for the lookup. Unlike in
// a short trace, the zero address gets an entry. Addresses are right-aligned to 18 columns, room
// for 0x and 16 hex digits.
TEST(FailureTrace, FullTraceShowsEveryFrameWithItsAddressAndPathsAsRecorded) {
    const std::string out =
        trace(TraceMode::FullTrace, {
                                        {0x55d0c0a1b2c3, {MACHINERY}},
                                        {0x1200, {END_MARKER}},
                                        {0x1300, {RAISE, named("_ZN5check4bodyEv")}},
                                        {0x0, {}},
                                        {0x1500, {BEGIN_MARKER}},
                                    });
    EXPECT_EQ(out,
              "stack backtrace:\n"
              "   0:     0x55d0c0a1b2c3 - tarnwick::runner::write_notice()\n"
              "                               at /work/src/notice.cpp:3\n"
              "   1:             0x1200 - tarnwick::runner::call_through_end_marker(void "
              "(*)(void*), void*)\n"
              "                               at /work/src/a.cpp:7\n"
              "   2:             0x1300 - tarnwick::runner::raise_failure()\n"
              "                               at /work/src/raise.cpp:40\n"
              "   3:             0x1300 - check::body()\n"
              "                               at /work/src/a.cpp:7\n"
              "   4:                0x0 - <unknown>\n"
              "   5:             0x1500 - tarnwick::runner::call_through_begin_marker()\n"
              "                               at /work/src/a.cpp:7\n");
}

// Accepts a fixed number of writes, then fails.
class FailingSink final : public tarnwick::runner::ByteSink {
  public:
    explicit FailingSink(int accepted) : accepted_(accepted) {}
    tarnwick::runner::MaybeIoError write(std::string_view bytes) override {
        // The count drops on refused writes too, so once one write fails the later ones fail as
        // well. With 2 accepted, the third is the first to fail.
        if (accepted_-- <= 0) {
            return tarnwick::runner::IoError::from_errno(EPIPE);
        }
        written += bytes;
        return {};
    }
    std::string written;

  private:
    int accepted_;
};

TEST(FailureTrace, WriteErrorEndsTheTraceAtOnce) {
    FailingSink sink(2);  // the heading and one entry
    FakeFrames source({{0x1000, {END_MARKER}}, {0x1100, {RAISE}}, {0x1200, {RAISE}}});
    // The third write, the entry for 0x1200, is refused, and the sink's own error must come back.
    // The text kept shows that an entry's name and location go out in a single write.
    const tarnwick::runner::MaybeIoError status =
        tarnwick::runner::write_trace(sink, TraceMode::ShortTrace, "/", source);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->raw_os_error(), EPIPE);
    EXPECT_EQ(sink.written,
              "stack backtrace:\n   0: tarnwick::runner::raise_failure\n             at "
              "./work/src/raise.cpp:40\n");
}

TEST(FailureTrace, ShortNamesDropReturnTypesParametersAndQualifiers) {
    // The same character means different things by place. A parameter list in the middle goes,
    // while {lambda()#1} and the call operator's own () stay; the < of operator< opens no template
    // list; the space in operator bool does not end a return type; a leading (anonymous namespace)
    // is not a parameter list. Template arguments are kept, and the typeinfo name passes through
    // whole.
    const std::map<std::string, std::string> cases = {
        {"tarnwick::runner::raise_failure(tarnwick::runner::FailurePayload, "
         "tarnwick::runner::SourceLocation, bool)",
         "tarnwick::runner::raise_failure"},
        {"void tarnwick::runner::detail::fail_comparison_of<unsigned int, "
         "float>(tarnwick::runner::Comparison, "
         "unsigned int const&, float const&, tarnwick::runner::SourceLocation)",
         "tarnwick::runner::detail::fail_comparison_of<unsigned int, float>"},
        {"std::vector<int, std::allocator<int> >::push_back(int const&)",
         "std::vector<int, std::allocator<int> >::push_back"},
        {"tarnwick::runner::call_check_body(std::optional<std::string> "
         "(*)())::{lambda()#1}::operator()() "
         "const",
         "tarnwick::runner::call_check_body::{lambda()#1}::operator()"},
        {"(anonymous namespace)::helper(int)", "(anonymous namespace)::helper"},
        {"A::operator<(A const&) const", "A::operator<"},
        {"bool A::operator< <int>(int)", "A::operator<<int>"},
        {"A::operator->() &&", "A::operator->"},
        {"A::operator bool() const", "A::operator bool"},
        {"operator new[](unsigned long)", "operator new[]"},
        {"std::_Function_handler<void (), main::{lambda()#1}>::_M_invoke(std::_Any_data const&)",
         "std::_Function_handler<void (), main::{lambda()#1}>::_M_invoke"},
        {"foo(int) [clone .constprop.0]", "foo"},
        {"unsigned long long bar<char>(char*)", "bar<char>"},
        {"main", "main"},
        {"typeinfo for tarnwick::runner::FailureUnwind",
         "typeinfo for tarnwick::runner::FailureUnwind"},
    };
    for (const auto& [full, expected] : cases) {
        EXPECT_EQ(tarnwick::runner::short_function_name(full), expected) << full;
    }
}

TEST(FailureTrace, NamesAreDemangledWhereTheyCanBe) {
    EXPECT_EQ(tarnwick::runner::name_for_display("_ZN8tarnwick6runner13raise_failureEi",
                                                 TraceMode::FullTrace),
              "tarnwick::runner::raise_failure(int)");
    EXPECT_EQ(tarnwick::runner::name_for_display("_ZN8tarnwick6runner13raise_failureEi",
                                                 TraceMode::ShortTrace),
              "tarnwick::runner::raise_failure");
    EXPECT_EQ(tarnwick::runner::name_for_display("_Znot a mangled name", TraceMode::ShortTrace),
              "_Znot a mangled name");
    EXPECT_EQ(tarnwick::runner::name_for_display("start_thread", TraceMode::FullTrace),
              "start_thread");
    // 0xc3 opens a two-byte UTF-8 sequence that ( cannot complete. Only the broken byte is
    // replaced, and full mode does not cut the name at the parenthesis.
    EXPECT_EQ(tarnwick::runner::name_for_display("x\xc3(", TraceMode::FullTrace), "x\xEF\xBF\xBD(");
}

TEST(FailureTrace, ShortTracesShortenPathsUnderTheWorkingDirectory) {
    struct Case {
        std::string path;
        TraceMode mode;
        std::optional<std::string_view> cwd;
        std::string shown;
    };
    // The directory must match up to a separator, so /work/mainly is not under /work/main, while a
    // trailing slash on the directory makes no difference. The last path does lie under the
    // directory but holds an invalid byte, so it stays absolute and only that byte is replaced.
    const Case cases[] = {
        {"/work/main/src/a.cpp", TraceMode::ShortTrace, "/work/main", "./src/a.cpp"},
        {"/work/main/src/a.cpp", TraceMode::ShortTrace, "/work/main/", "./src/a.cpp"},
        {"/work/main/src/a.cpp", TraceMode::ShortTrace, "/", "./work/main/src/a.cpp"},
        {"/work/mainly/a.cpp", TraceMode::ShortTrace, "/work/main", "/work/mainly/a.cpp"},
        {"/work/main/src/a.cpp", TraceMode::FullTrace, "/work/main", "/work/main/src/a.cpp"},
        {"/work/main/src/a.cpp", TraceMode::ShortTrace, std::nullopt, "/work/main/src/a.cpp"},
        {"src/a.cpp", TraceMode::ShortTrace, "/work/main", "src/a.cpp"},
        {"/work/main/\xff.cpp", TraceMode::ShortTrace, "/work/main", "/work/main/\xEF\xBF\xBD.cpp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::runner::path_for_display(c.path, c.mode, c.cwd), c.shown) << c.path;
    }
}

// A real walk of this thread: entry into the "check" through the begin marker, and the trace
// written from behind the end marker, as a failing check's notice does.
std::string g_walked;
// Held in a global, like the text, because traced_check() takes no arguments and cannot pass the
// mode or the sink down. Set it before each walk.
TraceMode g_walk_mode = TraceMode::ShortTrace;

void write_trace_here(void*) {
    tarnwick::runner::StringSink sink(g_walked);
    (void)tarnwick::runner::write_stack_trace(sink, g_walk_mode);
}

[[gnu::noinline]] void traced_innermost() {
    tarnwick::runner::call_through_end_marker(&write_trace_here, nullptr);
    // Something must remain to do after the call, or the compiler could turn it into a tail call
    // and reuse this frame, and the function would vanish from the trace. Being noinline protects
    // the frame from the caller's side.
    asm volatile("" ::: "memory");
}

// With traced_innermost() this is all that a short trace may show between the markers, hence
// exactly two entries in the test below.
[[gnu::noinline]] tarnwick::runner::CheckOutcome traced_check() {
    traced_innermost();
    asm volatile("" ::: "memory");
    return std::nullopt;
}

// Takes the rest of the line after ": ". For "   0: a::b" that gives a::b, since the :: holds no
// space, and neither does the colon before a location's line number.
std::vector<std::string> entry_names(const std::string& trace) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = trace.find(": ", at)) != std::string::npos) {
        // On the first line rfind() gives npos, and adding one wraps it to 0, the start of the
        // text.
        const std::size_t line_start = trace.rfind('\n', at) + 1;
        const std::size_t end = trace.find('\n', at);
        if (trace.compare(line_start, 4, "note") != 0) {
            names.push_back(trace.substr(at + 2, end - at - 2));
        }
        // Continuing at the line's end allows one name per line at most. Without a final newline
        // end is npos: substr() takes what is left and the next find() ends the loop.
        at = end;
    }
    return names;
}

TEST(FailureTrace, RealShortTraceStartsBehindTheEndMarkerAndStopsAtTheBeginMarker) {
    SKIP_WITHOUT_DEBUG_INFO();
    g_walked.clear();
    g_walk_mode = TraceMode::ShortTrace;
    (void)tarnwick::runner::call_check_through_begin_marker(&traced_check);
    ASSERT_TRUE(g_walked.starts_with("stack backtrace:\n   0: ")) << g_walked;
    EXPECT_TRUE(g_walked.ends_with(NOTE)) << g_walked;
    const std::vector<std::string> names = entry_names(g_walked);
    ASSERT_EQ(names.size(), 2u) << g_walked;
    EXPECT_NE(names[0].find("traced_innermost"), std::string::npos) << g_walked;
    EXPECT_NE(names[1].find("traced_check"), std::string::npos) << g_walked;
    EXPECT_NE(g_walked.find("failure_trace_test.cpp:"), std::string::npos) << g_walked;
}

TEST(FailureTrace, RealFullTraceKeepsTheMarkersAndWhatLiesBeyondThem) {
    SKIP_WITHOUT_SCOPED_RUNNER_FRAMES();
    g_walked.clear();
    g_walk_mode = TraceMode::FullTrace;
    (void)tarnwick::runner::call_check_through_begin_marker(&traced_check);
    EXPECT_NE(g_walked.find(" - tarnwick::runner::call_through_end_marker("), std::string::npos)
        << g_walked;
    EXPECT_NE(g_walked.find(" - tarnwick::runner::call_check_through_begin_marker("),
              std::string::npos)
        << g_walked;
    // This frame lies inside the end marker, on the side that a short trace cuts off.
    EXPECT_NE(g_walked.find(" - tarnwick::runner::write_stack_trace("), std::string::npos)
        << g_walked;
    EXPECT_EQ(g_walked.find("note: "), std::string::npos) << g_walked;
}

}  // namespace
