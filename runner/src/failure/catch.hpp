#pragma once

#include <functional>
#include <optional>

#include "runner/check.hpp"
#include "runner/failure.hpp"

namespace runner {

// Calls a check body through the begin marker and catches what unwinds out of it: a raised
// failure gives its payload (and the thread's failure count is back to 0); a returned failure
// text becomes the payload; a foreign C++ exception gives its what() text.
std::optional<FailurePayload> call_check_body(CheckBody body);

// Same boundary for any callable (thread bodies, the runner's own main-thread work).
std::optional<FailurePayload> call_catching(const std::function<void()>& fn);

}  // namespace runner
