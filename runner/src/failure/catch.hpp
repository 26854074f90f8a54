#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// Calls a check body through the begin marker and catches what unwinds out of it: a raised
// failure gives its payload (and the thread's failure count is back to 0); a returned failure
// text becomes the payload; a foreign C++ exception gives its what() text, or its type's name.
// A returned text and a foreign exception, which raised no failure, get their notice here, at
// the check's row: the text as it is, or "uncaught exception of type `{type}`" followed by
// ": {what()}" for a standard exception. A check that must fail passes no row: its failure is
// judged against what it expects, and that judgement says why it failed.
[[nodiscard]] std::optional<FailurePayload> call_check_body(CheckBody body,
                                                            const SourceLocation* row);
// The same for a case of a parameterised check.
[[nodiscard]] std::optional<FailurePayload> call_case_body(CaseBody body, std::size_t index,
                                                           const SourceLocation* row);
// The same for a check's routine that returns nothing (a benchmark run once).
[[nodiscard]] std::optional<FailurePayload> call_check_routine(const std::function<void()>& fn,
                                                               const SourceLocation* row);

// The demangled type name of the exception being handled on this thread.
std::string current_exception_type_name();

// Same boundary for any callable (thread bodies, the runner's own main-thread work).
[[nodiscard]] std::optional<FailurePayload> call_catching(const std::function<void()>& fn);
// Same boundary, with nothing of the runner's between the marker and `fn`. With `row`, an
// exception other than a failure gets its notice there, as behind a check.
[[nodiscard]] std::optional<FailurePayload> call_catching(void (*fn)(void*), void* context,
                                                          const SourceLocation* row = nullptr);

}  // namespace tarnwick::runner
