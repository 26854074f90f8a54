#include "tarnwick/runner/assert.hpp"

#include <exception>
#include <utility>

#include "failure/catch.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"
#include "tarnwick/runner/match.hpp"

namespace tarnwick::runner {

// With the operator text "==" and the context "sizes", the first line reads "assertion `left ==
// right` failed: sizes".
std::string comparison_message(Comparison op, std::string_view left, std::string_view right,
                               std::string_view context) {
    std::string message = "assertion `left ";
    message += operator_text(op);
    message += " right` failed";
    if (!context.empty()) {
        message += ": ";
        message += context;
    }
    message += "\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

namespace detail {

void fail_assertion(std::string message, StepSite site, bool composed) {
    fail_check_step(std::move(message), site, composed);
}

std::string thrown_text() {
    std::string text;
    try {
        throw;
    } catch (const FailureUnwind&) {
        throw;  // an assertion inside the expression failed: its notice is written already
    } catch (const SkipUnwind&) {
        throw;  // the expression skipped the check, which ends it as it is
    } catch (const std::exception& error) {
        text += current_exception_type_name();
        text += '(';
        render_text(text, error.what());
        text += ')';
    } catch (...) {
        // Thread cancellation must reach the thread's end.
        platform::rethrow_if_thread_ends();
        text += current_exception_type_name();
    }
    return text;
}

void fail_with_thrown(std::string heading, StepSite site) {
    heading += "\n  thrown: ";
    heading += thrown_text();
    fail_assertion(std::move(heading), site, true);
}

}  // namespace detail

}  // namespace tarnwick::runner
