#pragma once

#include <cstdint>
#include <optional>
#include <string>

#if !defined(__clang__)
#include <source_location>
#endif

// The position of the macro that expands TARNWICK_HERE: the file as the build records it, the line,
// and the column of the macro's name. Keep every capture of a position behind these: GCC 12
// offers std::source_location but no __builtin_COLUMN(), while clang 14 with this standard
// library has __builtin_COLUMN() but cannot compile std::source_location. Both place an
// object-like macro at its name; clang places a function-like one at its closing parenthesis,
// so the macros that take arguments capture their position in an object-like part.
#if defined(__clang__)
#define TARNWICK_HERE_LINE __builtin_LINE()
#define TARNWICK_HERE_COLUMN __builtin_COLUMN()
#else
#define TARNWICK_HERE_LINE std::source_location::current().line()
#define TARNWICK_HERE_COLUMN std::source_location::current().column()
#endif
#define TARNWICK_HERE \
    (::tarnwick::runner::SourceLocation{__FILE__, TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN})

namespace tarnwick::runner {

// Where a failure was raised; `file` is the path as recorded at build time.
struct SourceLocation {
    const char* file = "";
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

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

}  // namespace tarnwick::runner
