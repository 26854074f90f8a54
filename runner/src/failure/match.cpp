/*
 * Builds the texts of failed assertions and rejected arguments from pieces the caller has already
 * rendered. Each builder starts with a headline and appends labelled lines; the two assertion
 * builders share one helper for the optional context. Separately, integers wider than 64 bits are
 * appended in decimal by splitting them into parts that fit 64 bits.
 */
#include "tarnwick/runner/match.hpp"

#include <string>

namespace tarnwick::runner::detail {

namespace {

void append_context(std::string& message, std::string_view context) {
    if (!context.empty()) {
        message += ": ";
        message += context;
    }
}

}  // namespace

std::string near_message(std::string_view left, std::string_view right, std::string_view tolerance,
                         std::string_view difference, std::string_view context) {
    std::string message = "assertion `|left - right| <= tolerance` failed";
    append_context(message, context);
    // Labels are padded on the left to the width of "difference", so the colons line up.
    message += "\n      left: ";
    message += left;
    message += "\n     right: ";
    message += right;
    message += "\n tolerance: ";
    message += tolerance;
    message += "\ndifference: ";
    message += difference;
    return message;
}

std::string invalid_argument_message(std::string_view argument, std::string_view rendered,
                                     std::string_view rule) {
    std::string message = "invalid ";
    message += argument;
    message += ' ';
    message += rendered;
    message += ": ";
    message += rule;
    return message;
}

std::string that_message(std::string_view value, std::string_view description, std::string_view why,
                         std::string_view context) {
    std::string message = "assertion `value matches` failed";
    append_context(message, context);
    message += "\n   value: ";
    message += value;
    message += "\nexpected: ";
    message += description;
    if (!why.empty()) {
        message += "\n     why: ";
        message += why;
    }
    return message;
}

// Recurses on the quotient until it fits 64 bits: 20000000000000000005 gives quotient 2 and
// remainder 5, written as "2", eighteen zeros and "5".
void render_wide(std::string& out, WideUnsigned value) {
    constexpr std::uint64_t TEN_19 = 10'000'000'000'000'000'000U;
    if (value <= UINT64_MAX) {
        render_unsigned(out, static_cast<std::uint64_t>(value));
        return;
    }
    // Below 2^128 the high part has at most 20 digits, the low one exactly 19.
    render_wide(out, value / TEN_19);
    const std::string low = std::to_string(static_cast<std::uint64_t>(value % TEN_19));
    // Without these zeros the remainder's leading zeros would be lost.
    out.append(19 - low.size(), '0');
    out += low;
}

}  // namespace tarnwick::runner::detail
