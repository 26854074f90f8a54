/*
 * Reads warning and critical times for three families of checks from the environment, compares
 * measured times with them, and formats durations as seconds. Building the settings starts from
 * the defaults and replaces a family's pair only when its variable holds a well-formed one. The
 * comparisons then pick a pair by the check's kind, and the formatters share one conversion to a
 * floating-point number of seconds.
 */
#include "model/timing.hpp"

#include <string>
#include <utility>
#include <variant>

#include "base/here.hpp"
#include "base/number.hpp"
#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

// Checks of unknown family get limits generous enough for anything that is not stuck.
constexpr ThresholdPair UNKNOWN_THRESHOLDS{Duration{60, 0}, Duration{120, 0}};

std::string fixed_seconds(Duration d, int decimals) {
    return fixed_text(seconds_value(d), decimals) + 's';
}

}  // namespace

// A variable without a value gives an empty optional, which is no error and leaves the choice of
// thresholds to the caller. A value such as "50,200" gives a warning time of 50 ms and a critical
// time of 200 ms.
VariableResult<std::optional<ThresholdPair>> read_thresholds(const Environment& env,
                                                             const char* variable) {
    const std::optional<std::string> value = env.text(variable);
    if (!value) {
        return std::nullopt;
    }
    const std::string name(variable);
    // The first comma splits the value, so "1,2,3" would give the parts "1" and "2,3".
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        return MalformedVariable{"Duration variable " + name +
                                     " expected to have 2 numbers separated by comma, but got " +
                                     *value,
                                 here(), /*composed=*/true};
    }
    const std::string_view text(*value);
    const std::string_view parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    std::uint64_t millis[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const auto parsed = parse_decimal_u64(parts[i]);
        if (!std::holds_alternative<std::uint64_t>(parsed)) {
            return MalformedVariable{"Duration value in variable " + name +
                                         " is expected to be a number, but got " +
                                         std::string(parts[i]),
                                     here(), /*composed=*/true};
        }
        millis[i] = std::get<std::uint64_t>(parsed);
    }
    // Equal times pass: a check reaching them then meets both thresholds at once.
    if (millis[0] > millis[1]) {
        return MalformedVariable{
            "Test execution warn time should be less or equal to the critical time", here()};
    }
    return ThresholdPair{Duration::from_millis(millis[0]), Duration::from_millis(millis[1])};
}

VariableResult<TimingSettings> build_timing_settings(const Environment& env, bool enforce_limits) {
    TimingSettings settings;
    settings.enforce_limits = enforce_limits;
    const std::pair<const char*, ThresholdPair*> families[] = {
        {env::TEST_TIME_UNIT, &settings.unit_thresholds},
        {env::TEST_TIME_INTEGRATION, &settings.integration_thresholds},
        {env::TEST_TIME_DOCTEST, &settings.documentation_thresholds},
    };
    // The first malformed variable ends the loop, and its fault is returned in place of the partly
    // filled settings.
    for (const auto& [variable, thresholds] : families) {
        auto read = read_thresholds(env, variable);
        if (auto* fault = std::get_if<MalformedVariable>(&read)) {
            return std::move(*fault);
        }
        if (const auto& pair = std::get<std::optional<ThresholdPair>>(read)) {
            *thresholds = *pair;
        }
    }
    return settings;
}

// A check of unknown kind gets the fixed pair, whatever the environment says.
ThresholdPair thresholds_for(const TimingSettings& settings, CheckKind kind) {
    switch (kind) {
        case CheckKind::Unit:
            return settings.unit_thresholds;
        case CheckKind::Integration:
            return settings.integration_thresholds;
        case CheckKind::Documentation:
            return settings.documentation_thresholds;
        case CheckKind::Unknown:
            return UNKNOWN_THRESHOLDS;
    }
    // Reached only by a value outside the listed kinds, which is treated as unknown.
    return UNKNOWN_THRESHOLDS;
}

// The bound is inclusive: with a critical time of 200 ms, a check taking exactly 200 ms reaches
// it.
bool reaches_critical(const TimingSettings& settings, CheckKind kind, Duration time) {
    return time >= thresholds_for(settings, kind).critical;
}

bool reaches_warning(const TimingSettings& settings, CheckKind kind, Duration time) {
    return time >= thresholds_for(settings, kind).warn;
}

// Whole seconds and nanoseconds are converted apart and then added: 2 s and 500,000,000 ns give
// 2.5.
double seconds_value(Duration d) {
    return static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1'000'000'000.0;
}

std::string format_check_time(Duration d) {
    return fixed_seconds(d, 3);
}

std::string format_run_time(Duration d) {
    return fixed_seconds(d, 2);
}

std::string format_seconds_plain(Duration d) {
    // Fixed notation without a precision is the shortest text that reads back as the same
    // double, and never switches to an exponent.
    return fixed_text(seconds_value(d));
}

}  // namespace tarnwick::runner
