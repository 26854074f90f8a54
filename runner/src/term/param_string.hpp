#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::runner {

// The outcome of expanding a parameterized capability: the bytes to send to the terminal, or
// the text saying why the template could not be expanded.
struct Expansion {
    std::string bytes;
    std::optional<std::string> error;
};

// Widths and precisions above this are refused rather than padded: no terminal needs a
// number laid out over more than a screenful of columns.
inline constexpr std::uint32_t MAX_FORMAT_FIELD = 65535;

// Expands a parameterized capability with up to nine numeric parameters (missing ones are 0;
// any beyond nine are ignored). Each expansion starts with fresh variables. Templates that end
// in the middle of an operator yield what was expanded up to that point.
[[nodiscard]] Expansion expand_capability(std::string_view capability,
                                          std::span<const std::int32_t> parameters);

}  // namespace tarnwick::runner
