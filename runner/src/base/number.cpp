/*
 * Parses unsigned 64-bit decimal text, giving the number or the reason it is none. decimal_u64()
 * runs the same parse and drops the reason.
 */
#include "base/number.hpp"

namespace tarnwick::runner {

std::string_view reason_text(NumberError error) {
    switch (error) {
        case NumberError::Empty:
            return "cannot parse integer from empty string";
        case NumberError::InvalidDigit:
            return "invalid digit found in string";
        case NumberError::TooLarge:
            return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

std::variant<std::uint64_t, NumberError> parse_decimal_u64(std::string_view text) {
    if (text.empty()) {
        return NumberError::Empty;
    }
    // Only one sign is dropped, so the second one in "++1" is an invalid digit.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // A sign alone has no digits to read.
        if (text.empty()) {
            return NumberError::InvalidDigit;
        }
    }
    constexpr std::uint64_t MAX = UINT64_MAX;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return NumberError::InvalidDigit;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 passes and gives exactly the maximum, while digit 6 lowers
        // the bound to 1844674407370955160 and is too large.
        if (value > (MAX - digit) / 10) {
            return NumberError::TooLarge;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> decimal_u64(std::string_view text) {
    const auto number = parse_decimal_u64(text);
    if (const auto* value = std::get_if<std::uint64_t>(&number)) {
        return *value;
    }
    return std::nullopt;
}

}  // namespace tarnwick::runner
