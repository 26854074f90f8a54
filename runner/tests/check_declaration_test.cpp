// Checks declared by hand in one expression: the defaults, where each part of the chain lands in
// the row, and rows that stay constant so that a static table can point at them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tarnwick/runner/check.hpp"

namespace {

using tarnwick::runner::check;
using tarnwick::runner::CheckDescriptor;
using tarnwick::runner::CheckKind;
using tarnwick::runner::CheckOutcome;
using tarnwick::runner::ExpectedFailure;
using tarnwick::runner::NamePadding;

// Returns an empty outcome. The tests here do not run it; they compare its address with the body
// stored in a row.
CheckOutcome passes() {
    return std::nullopt;
}

// The Bencher parameter is what makes check() build a benchmark row from this function.
void measured(tarnwick::runner::Bencher&) {}

// Rows of a static table, built at compile time.
constexpr CheckDescriptor PLAIN = check("plain", passes);
// at() takes the place where the name begins and works out the end from the name's length.
constexpr CheckDescriptor PLACED = check("bakes_a_landblock", passes).at("src/bake.cpp", 17, 5);
// The addresses can be used in a constant expression because both rows have static storage
// duration at namespace scope.
constexpr std::array<const CheckDescriptor*, 2> TABLE = {&PLAIN, &PLACED};
// The name has 17 characters, so it spans columns 5 to 21 and end_col is 22, one past the last
// character.
static_assert(TABLE[1]->end_col == 5 + std::string_view("bakes_a_landblock").size());

TEST(CheckDeclaration, DefaultsToAUnitCheckThatRunsAndMustPassAtNoKnownPlace) {
    EXPECT_EQ(PLAIN.name, "plain");
    EXPECT_EQ(PLAIN.body, &passes);
    EXPECT_EQ(PLAIN.bench, nullptr);
    EXPECT_EQ(PLAIN.kind, CheckKind::Unit);
    EXPECT_FALSE(PLAIN.ignore);
    EXPECT_FALSE(PLAIN.ignore_message.has_value());
    EXPECT_EQ(PLAIN.expected_failure.kind, ExpectedFailure::NotExpected);
    EXPECT_EQ(PLAIN.source_path, "");
    // One sum covers four fields: it is 0 when line and column are unset at both ends.
    EXPECT_EQ(PLAIN.start_line + PLAIN.start_col + PLAIN.end_line + PLAIN.end_col, 0u);
    // Nothing a C++ check declares reaches the marks only other kinds of checks carry.
    EXPECT_EQ(PLAIN.report_only.name_padding, NamePadding::NoPadding);
    EXPECT_FALSE(PLAIN.report_only.build_failure_expected);
    EXPECT_FALSE(PLAIN.report_only.build_only);
    EXPECT_EQ(tarnwick::runner::mode_text(PLAIN), "");
}

TEST(CheckDeclaration, PlaceSpansTheNameOnItsLine) {
    EXPECT_EQ(PLACED.source_path, "src/bake.cpp");
    EXPECT_EQ(PLACED.start_line, 17u);
    EXPECT_EQ(PLACED.start_col, 5u);
    EXPECT_EQ(PLACED.end_line, 17u);
    EXPECT_EQ(PLACED.end_col, 22u);

    // With only a path given, end_col stays 0 as well. Adding the length of "x" to an unset column
    // would give 1, which would look like a real place.
    const CheckDescriptor file_only = check("x", passes).at("src/bake.cpp");
    EXPECT_EQ(file_only.source_path, "src/bake.cpp");
    EXPECT_EQ(file_only.start_line + file_only.start_col + file_only.end_col, 0u);
}

TEST(CheckDeclaration, EachOptionSetsItsPartAndTheLastOfAKindHolds) {
    struct Case {
        const char* what;
        CheckDescriptor row;
        CheckKind kind;
        bool ignore;
        // Empty means ignored without a reason, or not ignored at all; the ignore flag tells the
        // two apart.
        std::optional<std::string_view> ignore_message;
        ExpectedFailure::Kind expected;
        // The text that goes with an expected failure. It is empty both when no failure is
        // expected and when one is expected without a text, so expected has to be checked beside
        // it.
        std::string_view containing;
    };
    // Each row starts from a fresh check(), so no option carries over between cases. A repeated
    // option replaces its earlier form completely: ignore("slow").ignore() stays ignored but loses
    // the reason.
    const Case cases[] = {
        {"integration", check("c", passes).integration(), CheckKind::Integration, false,
         std::nullopt, ExpectedFailure::NotExpected, ""},
        {"ignored", check("c", passes).ignore(), CheckKind::Unit, true, std::nullopt,
         ExpectedFailure::NotExpected, ""},
        {"ignored with a reason", check("c", passes).ignore("slow"), CheckKind::Unit, true, "slow",
         ExpectedFailure::NotExpected, ""},
        {"a reason dropped by a later ignore()", check("c", passes).ignore("slow").ignore(),
         CheckKind::Unit, true, std::nullopt, ExpectedFailure::NotExpected, ""},
        {"expected to fail", check("c", passes).expect_failure(), CheckKind::Unit, false,
         std::nullopt, ExpectedFailure::Expected, ""},
        {"expected to fail with a text", check("c", passes).expect_failure("not finite"),
         CheckKind::Unit, false, std::nullopt, ExpectedFailure::ExpectedWithMessage, "not finite"},
        {"the text dropped by a later expect_failure()",
         check("c", passes).expect_failure("x").expect_failure(), CheckKind::Unit, false,
         std::nullopt, ExpectedFailure::Expected, ""},
        {"every option, in any order",
         check("c", passes).ignore("why").expect_failure("y").at("f.cpp", 2, 3).integration(),
         CheckKind::Integration, true, "why", ExpectedFailure::ExpectedWithMessage, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.row.kind, c.kind);
        EXPECT_EQ(c.row.ignore, c.ignore);
        EXPECT_EQ(c.row.ignore_message, c.ignore_message);
        EXPECT_EQ(c.row.expected_failure.kind, c.expected);
        EXPECT_EQ(c.row.expected_failure.message, c.containing);
        // No option in the chain may lose or replace the function given to check().
        EXPECT_EQ(c.row.body, &passes);
    }
}

TEST(CheckDeclaration, BenchBodyMakesABenchmark) {
    constexpr CheckDescriptor row = check("bakes_fast", measured);
    EXPECT_TRUE(row.is_benchmark());
    EXPECT_EQ(row.bench, &measured);
    // A row has one of the two function pointers set and the other null; this is the mirror image
    // of PLAIN, whose bench is null.
    EXPECT_EQ(row.body, nullptr);
}

// The time limit reads a duration without <chrono>: it must land on the milliseconds that
// duration_cast gives, for every period and kind of tick, truncated as duration_cast truncates.
template <class Duration>
constexpr bool limit_as_duration_cast(Duration limit) {
    // Compares plain millisecond counts, so a difference in rounding shows as a different number
    // and stops the build at the static_assert.
    return tarnwick::runner::time_limit(limit).milliseconds ==
           std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
}
static_assert(limit_as_duration_cast(std::chrono::milliseconds(300)));
static_assert(limit_as_duration_cast(std::chrono::seconds(5)));
static_assert(limit_as_duration_cast(std::chrono::minutes(2)));
static_assert(limit_as_duration_cast(std::chrono::hours(1)));
// 1999 microseconds are 1.999 ms and must give 1, not 2.
static_assert(limit_as_duration_cast(std::chrono::microseconds(1999)));
// -2.5 ms must give -2: truncation goes toward zero, not down to -3.
static_assert(limit_as_duration_cast(std::chrono::nanoseconds(-2'500'000)));
// A floating-point tick: 250.9 ms becomes 250.
static_assert(limit_as_duration_cast(std::chrono::duration<double>(0.2509)));
// Ten ticks of 7/3 s are 23.333 s, which gives 23333. The period has to be multiplied and divided,
// since it is not a whole number of milliseconds.
static_assert(limit_as_duration_cast(std::chrono::duration<std::int32_t, std::ratio<7, 3>>(10)));
static_assert(limit_as_duration_cast(std::chrono::duration<unsigned, std::ratio<1, 3>>(10)));
static_assert(limit_as_duration_cast(std::chrono::duration<std::int16_t, std::centi>(-7)));
// The checks above compare two calculations with each other; this one fixes an absolute result.
static_assert(tarnwick::runner::time_limit(std::chrono::seconds(5)).milliseconds == 5000);

// A check's qualified name, read from the text each compiler gives the probe beside it.
template <std::size_t N>
constexpr bool names_as(std::string_view probe_text, std::string_view name,
                        const char (&qualified)[N]) {
    namespace detail = tarnwick::runner::detail;
    // Holds the name and the 14 characters of the suffix, so names of up to 50 characters fit. In
    // a constant expression a write past the end is a compile error.
    char probe[64]{};
    const std::string_view suffix = "_runner_scope(";
    // Writes the name and then the suffix. For "sweeps", indexes 0 to 5 come from the name and
    // index 6 takes the first character of the suffix.
    for (std::size_t at = 0; at < name.size() + suffix.size(); ++at) {
        probe[at] = at < name.size() ? name[at] : suffix[at - name.size()];
    }
    const std::string_view probe_view(probe, name.size() + suffix.size());
    char out[64]{};
    const std::size_t size = detail::write_qualified_name(probe_text, probe_view, name, out);
    // Called with a null buffer, the writer must return the same length without writing, so a
    // caller can measure before it fills. N - 1 leaves out the literal's terminator.
    return size == detail::write_qualified_name(probe_text, probe_view, name, nullptr) &&
           std::string_view(out, size) == std::string_view(qualified, N - 1);
}
static_assert(names_as("constexpr const char* parses_header_runner_scope()", "parses_header",
                       "parses_header"));
// GCC's spelling of an unnamed namespace. It drops out of the name together with its colons,
// wherever it stands in the chain.
static_assert(names_as("constexpr const char* terrain::{anonymous}::parses_header_runner_scope()",
                       "parses_header", "terrain::parses_header"));
// Clang's spelling of the same thing, with a blank inside the parentheses and the asterisk set
// against the name.
static_assert(names_as("const char *terrain::(anonymous namespace)::parses_header_runner_scope()",
                       "parses_header", "terrain::parses_header"));
static_assert(names_as("constexpr const char* {anonymous}::world::bake::sweeps_runner_scope()",
                       "sweeps", "world::bake::sweeps"));
// A text without the probe leaves the bare name.
static_assert(names_as("no probe here", "lonely", "lonely"));

}  // namespace
