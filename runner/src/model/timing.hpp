#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// A span of time as whole seconds and nanoseconds below one second; wide enough for any
// threshold a variable can hold (milliseconds up to 2^64 - 1).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    static Duration from_millis(std::uint64_t ms) {
        return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
    }
    static Duration from_nanos(std::uint64_t ns) {
        return {ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
    }
    static Duration from_chrono(std::chrono::nanoseconds ns) {
        return from_nanos(ns.count() < 0 ? 0 : static_cast<std::uint64_t>(ns.count()));
    }
    friend auto operator<=>(const Duration&, const Duration&) = default;
};

struct ThresholdPair {
    Duration warn;
    Duration critical;
};

struct TimingSettings {
    bool enforce_limits = false;
    ThresholdPair unit_thresholds{Duration::from_millis(50), Duration::from_millis(100)};
    ThresholdPair integration_thresholds{Duration::from_millis(500), Duration::from_millis(1000)};
    ThresholdPair documentation_thresholds{Duration::from_millis(500), Duration::from_millis(1000)};
};

// Reads one threshold variable; absent when not set.
[[nodiscard]] VariableResult<std::optional<ThresholdPair>> read_thresholds(const Environment& env,
                                                                           const char* variable);
// Builds the timing settings, reading the three variables in the order unit, integration,
// documentation; the first malformed one decides the outcome.
[[nodiscard]] VariableResult<TimingSettings> build_timing_settings(const Environment& env,
                                                                   bool enforce_limits);

ThresholdPair thresholds_for(const TimingSettings& settings, CheckKind kind);
bool reaches_critical(const TimingSettings& settings, CheckKind kind, Duration time);
bool reaches_warning(const TimingSettings& settings, CheckKind kind, Duration time);

double seconds_value(Duration d);
// "0.062s": three decimals, round half to even on the exact double value.
std::string format_check_time(Duration d);
// "0.12s": two decimals, same rounding.
std::string format_run_time(Duration d);
// Shortest round-trip plain decimal, never an exponent, "0" for zero: JSON and JUnit numbers.
std::string format_seconds_plain(Duration d);

}  // namespace tarnwick::runner
