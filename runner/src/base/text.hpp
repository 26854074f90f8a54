#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

inline constexpr char32_t REPLACEMENT_CODE_POINT = 0xFFFD;
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// One step through UTF-8 text: a whole valid sequence, or the bytes that one U+FFFD stands for
// (the longest prefix of a valid sequence, at least one byte).
struct Utf8Step {
    std::size_t length = 0;
    char32_t code_point = 0;  // U+FFFD for an invalid sequence
    bool valid = false;
};
// The step at the start of `bytes`, which must not be empty.
Utf8Step utf8_step(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);
// Each invalid UTF-8 sequence becomes U+FFFD, as a standard lossy conversion does.
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace runner
