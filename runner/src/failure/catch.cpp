#include "failure/catch.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "failure/markers.hpp"
#include "failure/unwind.hpp"

namespace runner {

namespace {

// The type name of an exception the runtime cannot name (one thrown by another language).
constexpr std::string_view UNKNOWN_EXCEPTION_TYPE = "<unknown exception type>";

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return std::string(UNKNOWN_EXCEPTION_TYPE);
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = demangled != nullptr && status == 0 ? demangled : type->name();
    std::free(demangled);
    return name;
}

// The boundary every check and every runner thread runs behind. A raised failure has written
// its notice already; any other exception is turned into a failed outcome here, so that it
// never brings the runner down.
template <class Call>
std::optional<FailurePayload> catching(Call&& call) {
    try {
        return call();
    } catch (FailureUnwind& failure) {
        failure_caught();
        return std::move(failure.payload);
    } catch (const abi::__forced_unwind&) {
        throw;  // thread cancellation must reach the thread's end
    } catch (const std::exception& error) {
        return FailurePayload::from_text(error.what());
    } catch (...) {
        return FailurePayload{std::nullopt, current_exception_type_name()};
    }
}

}  // namespace

std::optional<FailurePayload> call_check_body(CheckBody body) {
    return catching([body]() -> std::optional<FailurePayload> {
        CheckOutcome outcome = call_check_through_begin_marker(body);
        if (outcome) {
            return FailurePayload::from_text(std::move(*outcome));
        }
        return std::nullopt;
    });
}

std::optional<FailurePayload> call_catching(const std::function<void()>& fn) {
    return catching([&fn]() -> std::optional<FailurePayload> {
        call_through_begin_marker(fn);
        return std::nullopt;
    });
}

}  // namespace runner
