/*
 * Settles a check's result in two steps: first whether the failure payload, or its absence, fits
 * what the check's row expects, then whether the time it took reaches the critical limit. Each
 * mismatch returns at once, so the time is looked at only for outcomes that fit. The helpers word
 * the mismatches where a failure was expected.
 */
#include "exec/judge.hpp"

#include <string>
#include <string_view>

#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

namespace {

std::string did_not_fail(const CheckDescriptor& check) {
    std::string message = "test did not panic as expected";
    // With a path the message ends like " at a.cpp:12:5"; without one the line and column are left
    // out too.
    if (!check.source_path.empty()) {
        message += " at ";
        message += check.source_path;
        message += ':';
        message += std::to_string(check.start_line);
        message += ':';
        message += std::to_string(check.start_col);
    }
    return message;
}

// Whether a check that failed failed the way its row says it must.
std::optional<CheckResult> judge_expected_message(std::string_view expected,
                                                  const FailurePayload& payload) {
    // Must come before the search below, which dereferences the text.
    if (!payload.text) {
        return CheckResult::failed_with(
            "expected panic with string value,\n found non-string value: `" + payload.type_name +
            "`\n     expected substring: " + quoted(expected));
    }
    // A case-sensitive substring is enough: "range" accepts "out of range", and an empty
    // expectation accepts every text.
    if (payload.text->find(expected) == std::string::npos) {
        return CheckResult::failed_with(
            "panic did not contain expected string\n      panic message: " + quoted(*payload.text) +
            "\n expected substring: " + quoted(expected));
    }
    return std::nullopt;
}

}  // namespace

CheckResult judge_outcome(const CheckDescriptor& check,
                          const std::optional<FailurePayload>& payload,
                          const std::optional<TimingSettings>& timing,
                          std::optional<Duration> exec_time) {
    switch (check.expected_failure.kind) {
        case ExpectedFailure::NotExpected:
            if (payload) {
                return CheckResult::failed();
            }
            break;
        case ExpectedFailure::Expected:
            if (!payload) {
                return CheckResult::failed_with(did_not_fail(check));
            }
            // Any payload will do here, even one without text.
            break;
        case ExpectedFailure::ExpectedWithMessage:
            if (!payload) {
                return CheckResult::failed_with(did_not_fail(check));
            }
            if (auto failed = judge_expected_message(check.expected_failure.message, *payload)) {
                return *failed;
            }
            break;
    }
    // Only a check that passed can be over its time; a failure stays the failure it is.
    if (timing && timing->enforce_limits && exec_time &&
        reaches_critical(*timing, check.kind, *exec_time)) {
        // An expected failure that came too late ends here as well.
        return CheckResult::time_limit_exceeded();
    }
    return CheckResult::passed();
}

}  // namespace tarnwick::runner
