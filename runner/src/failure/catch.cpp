#include "failure/catch.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "failure/markers.hpp"
#include "failure/reporter.hpp"
#include "failure/scope_lines.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

// The type name of an exception the runtime cannot name (one thrown by another language).
constexpr std::string_view UNKNOWN_EXCEPTION_TYPE = "<unknown exception type>";

}  // namespace

std::string current_exception_type_name() {
    const std::type_info* type = platform::current_exception_type();
    if (type == nullptr) {
        return std::string(UNKNOWN_EXCEPTION_TYPE);
    }
    return platform::demangle(type->name()).value_or(type->name());
}

namespace {

std::string exception_message(const std::string& type_name, const char* what) {
    std::string message = "uncaught exception of type `" + type_name + "`";
    if (what != nullptr) {
        message += ": ";
        message += what;
    }
    return message;
}

// Out of line, so that the boundary's own frame, under every check's stack, stays small.
[[gnu::noinline]] FailurePayload standard_exception_outcome(const std::exception& error,
                                                            const SourceLocation* row) {
    // The scopes open where it was thrown belong to its reason. The thrown object is the whole
    // object the reference is part of.
    const std::string scopes = take_thrown_scopes(dynamic_cast<const void*>(&error));
    if (row != nullptr) {
        write_untraced_notice(
            *row, exception_message(current_exception_type_name(), error.what()) + scopes);
    }
    return FailurePayload::from_text(error.what() + scopes);
}

[[gnu::noinline]] FailurePayload other_exception_outcome(const SourceLocation* row) {
    // What was thrown is out of reach here, and so are the scopes it was thrown in.
    forget_thrown_scopes();
    std::string type_name = current_exception_type_name();
    if (row != nullptr) {
        write_untraced_notice(*row, exception_message(type_name, nullptr));
    }
    return FailurePayload{std::nullopt, std::move(type_name)};
}

// Open while a boundary runs what it catches for (platform/platform.hpp).
class OpenBoundary {
  public:
    OpenBoundary() noexcept { platform::enter_failure_boundary(); }
    OpenBoundary(const OpenBoundary&) = delete;
    OpenBoundary& operator=(const OpenBoundary&) = delete;
    ~OpenBoundary() { platform::leave_failure_boundary(); }
};

// The boundary every check and every runner thread runs behind. A raised failure has written
// its notice already; any other exception is turned into a failed outcome here, so that it
// never brings the runner down. Behind a check (`row` given) the exception also gets a notice,
// placed at the check's row since its throw site is unknown, so that the reason of the failure
// is shown with the check's output.
template <class Call>
std::optional<FailurePayload> catching(Call&& call, const SourceLocation* row) {
    try {
        const OpenBoundary open;
        return call();
    } catch (FailureUnwind& failure) {
        failure_caught();
        // Its message took the scopes it was raised in.
        forget_thrown_scopes();
        return std::move(failure.payload);
    } catch (const SkipUnwind&) {
        // The check skipped itself; its record holds the reason.
        forget_thrown_scopes();
        return std::nullopt;
    } catch (const std::exception& error) {
        return standard_exception_outcome(error, row);
    } catch (...) {
        // Thread cancellation must reach the thread's end.
        platform::rethrow_if_thread_ends();
        return other_exception_outcome(row);
    }
}

}  // namespace

std::optional<FailurePayload> call_check_body(CheckBody body, const SourceLocation* row) {
    return catching(
        [body, row]() -> std::optional<FailurePayload> {
            CheckOutcome outcome = call_check_through_begin_marker(body);
            if (outcome) {
                // The returned text is the reason the check failed; without a notice it would
                // show nowhere.
                if (row != nullptr) {
                    write_untraced_notice(*row, *outcome);
                }
                return FailurePayload::from_text(std::move(*outcome));
            }
            return std::nullopt;
        },
        row);
}

std::optional<FailurePayload> call_case_body(CaseBody body, std::size_t index,
                                             const SourceLocation* row) {
    return catching(
        [body, index, row]() -> std::optional<FailurePayload> {
            CheckOutcome outcome = call_case_through_begin_marker(body, index);
            if (outcome) {
                if (row != nullptr) {
                    write_untraced_notice(*row, *outcome);
                }
                return FailurePayload::from_text(std::move(*outcome));
            }
            return std::nullopt;
        },
        row);
}

std::optional<FailurePayload> call_check_routine(const std::function<void()>& fn,
                                                 const SourceLocation* row) {
    return catching(
        [&fn]() -> std::optional<FailurePayload> {
            call_through_begin_marker(fn);
            return std::nullopt;
        },
        row);
}

std::optional<FailurePayload> call_catching(const std::function<void()>& fn) {
    return catching(
        [&fn]() -> std::optional<FailurePayload> {
            call_through_begin_marker(fn);
            return std::nullopt;
        },
        nullptr);
}

std::optional<FailurePayload> call_catching(void (*fn)(void*), void* context,
                                            const SourceLocation* row) {
    return catching(
        [fn, context]() -> std::optional<FailurePayload> {
            call_through_begin_marker(fn, context);
            return std::nullopt;
        },
        row);
}

}  // namespace tarnwick::runner
