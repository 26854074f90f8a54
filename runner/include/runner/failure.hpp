#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace runner {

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

}  // namespace runner
