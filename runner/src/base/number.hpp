#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace tarnwick::runner {

// Why a text is not an unsigned 64-bit decimal number.
enum class NumberError { Empty, InvalidDigit, TooLarge };

// The reason as the error messages quote it.
std::string_view reason_text(NumberError error);

// Reads an optional leading "+" and one or more decimal digits, nothing else. The text is
// scanned from left to right and the first problem met decides the error, so an overflow is
// reported even when a bad character follows it.
[[nodiscard]] std::variant<std::uint64_t, NumberError> parse_decimal_u64(std::string_view text);

// The same rule for readers that only need the number, not why a text is none.
std::optional<std::uint64_t> decimal_u64(std::string_view text);

}  // namespace tarnwick::runner
