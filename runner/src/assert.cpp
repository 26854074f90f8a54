#include "runner/assert.hpp"

#include <utility>

namespace runner {

std::string comparison_message(Comparison op, std::string_view left, std::string_view right) {
    std::string message = "assertion `left ";
    message += op == Comparison::Equal ? "==" : "!=";
    // The labels are padded so that the colons after "left" and "right" line up.
    message += " right` failed\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

namespace detail {

void fail_condition(std::string_view text, SourceLocation where) {
    raise_failure(FailurePayload::from_text(std::string(text)), where, false);
}

void fail_comparison(std::string message, SourceLocation where) {
    raise_failure(FailurePayload::from_text(std::move(message)), where, true);
}

}  // namespace detail

}  // namespace runner
