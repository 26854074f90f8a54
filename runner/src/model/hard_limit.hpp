#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/environment.hpp"
#include "tarnwick/runner/build_settings.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// The hard time limit of a run: the program's build sets it, and TARNWICK_HARD_TIME_LIMIT
// overrides it for one run. A value is whole seconds ("30" or "30s") or milliseconds ("500ms");
// 0 sets no limit. Absent: no limit.
using HardLimit = std::optional<std::chrono::milliseconds>;

// The longest limit: 100 years of 365 days. A check's deadline is its start on the monotonic
// clock plus the limit, in nanoseconds, which 64 bits hold up to some 292 years after the
// machine started; a longer limit would wrap to a deadline already past.
inline constexpr std::chrono::milliseconds MAX_HARD_TIME_LIMIT{std::int64_t{3'153'600'000} * 1000};

// The limit as one value of the variable gives it, or nothing when the text is none of the forms
// or the limit is longer than the longest.
std::optional<HardLimit> parse_hard_time_limit(std::string_view text);

// The limit for a run of a program built with `build`, or why the variable cannot be used.
[[nodiscard]] VariableResult<HardLimit> resolve_hard_time_limit(const BuildSettings& build,
                                                                const Environment& env);

// The limit as messages name it: "30s", or "1500ms" when it is not whole seconds.
std::string hard_limit_text(std::chrono::milliseconds limit);

// One check's limit: the run's when TARNWICK_HARD_TIME_LIMIT set it, else the check's own mark
// when it has one (0 for none), else the program's.
std::optional<std::chrono::milliseconds> check_hard_limit(
    const std::optional<std::chrono::milliseconds>& program, bool from_environment,
    const CheckMarks& marks);

// The reason of a check ended at its limit, the same whichever way the check ran.
std::string hard_limit_message(std::chrono::milliseconds limit);

}  // namespace tarnwick::runner
