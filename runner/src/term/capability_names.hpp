#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runner {

// The standard capability names of the compiled terminal-description format, in the order in
// which a description stores its booleans, numbers and string offsets. A description never
// holds more entries of a section than its table has names.
inline constexpr std::size_t BOOLEAN_CAPABILITY_COUNT = 44;
inline constexpr std::size_t NUMBER_CAPABILITY_COUNT = 39;
inline constexpr std::size_t STRING_CAPABILITY_COUNT = 414;

extern const std::array<std::string_view, BOOLEAN_CAPABILITY_COUNT> BOOLEAN_CAPABILITY_NAMES;
extern const std::array<std::string_view, NUMBER_CAPABILITY_COUNT> NUMBER_CAPABILITY_NAMES;
extern const std::array<std::string_view, STRING_CAPABILITY_COUNT> STRING_CAPABILITY_NAMES;

}  // namespace runner
