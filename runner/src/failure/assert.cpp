#include "runner/assert.hpp"

#include <utility>

namespace runner::detail {

void fail_condition(std::string_view text, SourceLocation where) {
    raise_failure(FailurePayload::from_text(std::string(text)), where, false);
}

void fail_comparison(std::string message, SourceLocation where) {
    raise_failure(FailurePayload::from_text(std::move(message)), where, true);
}

}  // namespace runner::detail
