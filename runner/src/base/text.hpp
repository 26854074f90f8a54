#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::runner {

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

// The blanks that trimming and word splitting skip: space, tab, line feed, carriage return,
// vertical tab and form feed.
inline constexpr std::string_view BLANKS = " \t\n\r\v\f";
constexpr bool is_blank(char c) {
    return BLANKS.find(c) != std::string_view::npos;
}

// The text without the blanks at either end.
std::string_view trim_blanks(std::string_view text);

// Number of characters in a UTF-8 text, counting every lead byte.
constexpr std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// The digits of an integer in a buffer of its own: writers that must not allocate (the overflow
// and out-of-memory reports) take the text from the stack.
class IntegerText {
  public:
    // `base` is 8 or more, so that any 64-bit value fits.
    template <std::integral T>
    explicit IntegerText(T value, int base = 10) {
        size_ = static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + sizeof digits_, value, base).ptr - digits_);
    }
    std::string_view view() const { return {digits_, size_}; }

  private:
    char digits_[24];
    std::size_t size_ = 0;
};

// A finite double in fixed notation: with `decimals` digits after the point, rounded half to
// even on the exact value, or without them the shortest text that reads back as the same value.
std::string fixed_text(double value, std::optional<int> decimals = std::nullopt);

bool is_valid_utf8(std::string_view bytes);
// Each invalid UTF-8 sequence becomes U+FFFD, as a standard lossy conversion does.
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace tarnwick::runner
