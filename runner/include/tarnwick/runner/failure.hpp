#pragma once

#include <cstdint>
#include <optional>
#include <string>

#if !defined(__clang__)
#include <source_location>
#endif

namespace tarnwick::runner {

// A position in the program's source: the file as the build records it (as __FILE__ names it,
// -fmacro-prefix-map applied), the line, and the column.
struct SourceLocation {
    const char* file = "";
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    // The one way the runner takes a position; every macro and every default argument that
    // records where something happened goes through it. As a default argument it is the caller's
    // position. In a macro it is that of the macro's name, under both compilers, for an
    // object-like macro; clang places a function-like one at its closing parenthesis, so the
    // macros that take arguments capture their position in an object-like part. GCC 12 offers the
    // column only through std::source_location and has no __builtin_COLUMN(); clang 14 has the
    // builtin but cannot compile std::source_location with this standard library.
#if defined(__clang__)
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint32_t line = __builtin_LINE(),
                                            std::uint32_t column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#else
    static constexpr SourceLocation current(
        std::source_location at = std::source_location::current()) {
        return {at.file_name(), at.line(), at.column()};
    }
#endif
};

}  // namespace tarnwick::runner

// The position of the macro that expands TARNWICK_HERE, and its parts.
#define TARNWICK_HERE (::tarnwick::runner::SourceLocation::current())
#define TARNWICK_HERE_FILE (::tarnwick::runner::SourceLocation::current().file)
#define TARNWICK_HERE_LINE (::tarnwick::runner::SourceLocation::current().line)
#define TARNWICK_HERE_COLUMN (::tarnwick::runner::SourceLocation::current().column)

namespace tarnwick::runner {

// What a failure carries: a text, or an opaque value known only by its type's name.
struct FailurePayload {
    std::optional<std::string> text;
    std::string type_name;  // identifies a non-text payload; empty for a text

    static FailurePayload from_text(std::string t) { return {std::move(t), {}}; }
};

// Raises a failure: the installed reporter writes its notice on this thread, then the failure
// unwinds to the nearest catching boundary (the worker running the check). `composed` tells
// whether the message was assembled from parts (an equality message) or is a fixed text.
[[noreturn]] void raise_failure(FailurePayload payload, SourceLocation where, bool composed);

[[noreturn]] inline void raise_failure_text(std::string message, SourceLocation where,
                                            bool composed = false) {
    raise_failure(FailurePayload::from_text(std::move(message)), where, composed);
}

// Expectations: a failure that lets the check go on.
//
// A failed expectation writes the notice a raised failure writes (the same message, position,
// thread, and trace or one-time hint), then returns instead of unwinding. The check it happens
// in, on its worker or on any thread the check started, is judged when its body ends as if the
// first failed expectation's message were its failure. Outside any check the notice goes to
// standard error, and every later exit status of the runner's entries is 101.
//
// How an assertion gets its EXPECT form: the assertion's callable holds a `StepSite` (its
// position and an `OnFailure`) where it held its position, its ASSERT macro builds it from
// TARNWICK_HERE as before, and its failure path hands the site to `fail_check_step` (or, with a
// payload of its own, checks `on_failure()` and calls `report_expectation_failure` or
// `raise_failure` with `where()`). The EXPECT macro is then one line, the ASSERT macro's callable
// built from TARNWICK_HERE_GOING_ON (assert.hpp has the nine of them):
//
//   ...ComparisonAssertion<Comparison::Equal>{TARNWICK_HERE}            // TARNWICK_ASSERT_EQ
//   ...ComparisonAssertion<Comparison::Equal>{TARNWICK_HERE_GOING_ON}   // TARNWICK_EXPECT_EQ
//
// For an expectation the failure path returns, so nothing may follow it but the return: a
// failure path that is [[noreturn]] for assertions must not be for expectations.
enum class OnFailure : unsigned char { EndCheck, GoOn };

// Where a check step stands and what its failure does; a SourceLocation alone is an assertion's.
// As small as a SourceLocation, so that it travels in two registers: a larger one would be
// stored on the stack at every passing step that hands it to its failure path.
struct StepSite {
    // NOLINTNEXTLINE(google-explicit-constructor): an assertion's site is its position
    constexpr StepSite(SourceLocation at, OnFailure failure = OnFailure::EndCheck)
        : file(at.file),
          line(at.line),
          column(at.column & COLUMN_MASK),
          goes_on(failure == OnFailure::GoOn ? 1U : 0U) {}

    constexpr SourceLocation where() const { return {file, line, column}; }
    constexpr OnFailure on_failure() const {
        return goes_on != 0U ? OnFailure::GoOn : OnFailure::EndCheck;
    }

    static constexpr std::uint32_t COLUMN_MASK = 0x7FFFFFFFU;
    const char* file;
    std::uint32_t line;
    std::uint32_t column : 31;
    std::uint32_t goes_on : 1;
};
static_assert(sizeof(StepSite) == sizeof(SourceLocation));

#define TARNWICK_HERE_GOING_ON \
    (::tarnwick::runner::StepSite{TARNWICK_HERE, ::tarnwick::runner::OnFailure::GoOn})

// Writes the notice of a failed expectation and counts it against the check the calling thread
// works for (outside any check, against the process's exit status); returns.
void report_expectation_failure(FailurePayload payload, SourceLocation where, bool composed);

// Ends the check the calling thread works for at once as ignored, with `reason` (TARNWICK_SKIP).
// Failed expectations before it still fail the check. Outside any check it is a failure.
[[noreturn]] void skip_check(std::string reason, SourceLocation where);

// A failed check step: raises the failure for an assertion, reports it and returns for an
// expectation.
inline void fail_check_step(std::string message, StepSite site, bool composed) {
    if (site.on_failure() == OnFailure::GoOn) {
        report_expectation_failure(FailurePayload::from_text(std::move(message)), site.where(),
                                   composed);
        return;
    }
    raise_failure(FailurePayload::from_text(std::move(message)), site.where(), composed);
}

}  // namespace tarnwick::runner
