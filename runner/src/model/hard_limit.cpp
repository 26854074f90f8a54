/*
 * Settles how long a check may run. The run's limit comes from the environment variable when that
 * holds text, else from the build settings; both are held to the same maximum and read 0 as no
 * limit. The outcome is the program limit that check_hard_limit takes, where a check's own mark
 * can replace it unless the variable set it.
 */
#include "model/hard_limit.hpp"

#include <cstdint>

#include "base/here.hpp"
#include "base/number.hpp"

namespace tarnwick::runner {

std::optional<HardLimit> parse_hard_time_limit(std::string_view text) {
    std::uint64_t scale = 1000;
    // Tested before the single "s", which "500ms" ends with too: that branch would leave "500m",
    // which is not a number.
    if (text.ends_with("ms")) {
        text.remove_suffix(2);
        scale = 1;
    } else if (text.ends_with('s')) {
        text.remove_suffix(1);
    }
    // Digits only: the number rule's leading "+" is no part of a duration.
    if (text.empty() || text.front() == '+') {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> number = decimal_u64(text);
    const auto longest = static_cast<std::uint64_t>(MAX_HARD_TIME_LIMIT.count());
    // Dividing the maximum keeps the multiplication below from wrapping: in seconds, the largest
    // number accepted is 3153600000.
    if (!number || *number > longest / scale) {
        return std::nullopt;
    }
    if (*number == 0) {
        // A filled result holding an empty limit: the text was understood and asks for none,
        // unlike the nullopt returned for text that is refused.
        return HardLimit{};
    }
    return HardLimit{std::chrono::milliseconds(static_cast<std::int64_t>(*number * scale))};
}

VariableResult<HardLimit> resolve_hard_time_limit(const BuildSettings& build,
                                                  const Environment& env) {
    if (const std::optional<std::string> value = env.text(env::TARNWICK_HARD_TIME_LIMIT)) {
        if (std::optional<HardLimit> limit = parse_hard_time_limit(*value)) {
            return *limit;
        }
        // An unusable value ends the resolution here; it does not fall back to the build's limit.
        return refused_value(env::TARNWICK_HARD_TIME_LIMIT, *value,
                             "expected a whole number of seconds (30 or 30s) or of milliseconds "
                             "(500ms), at most " +
                                 hard_limit_text(MAX_HARD_TIME_LIMIT) +
                                 " (100 years), or 0 for no limit",
                             here());
    }
    if (build.hard_time_limit_ms == 0) {
        return HardLimit{};
    }
    if (build.hard_time_limit_ms > static_cast<std::uint64_t>(MAX_HARD_TIME_LIMIT.count())) {
        // A build written by hand: tarnwick_runner_settings() refuses such a limit itself.
        return MalformedVariable{"the program's build sets a hard time limit of " +
                                     std::to_string(build.hard_time_limit_ms) +
                                     "ms, longer than the longest, " +
                                     hard_limit_text(MAX_HARD_TIME_LIMIT) + " (100 years)",
                                 here(), /*composed=*/true};
    }
    return HardLimit{
        std::chrono::milliseconds(static_cast<std::int64_t>(build.hard_time_limit_ms))};
}

std::string hard_limit_text(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    // 30000 gives "30s" and 1500 gives "1500ms"; parse_hard_time_limit reads both forms back.
    return count % 1000 == 0 ? std::to_string(count / 1000) + "s" : std::to_string(count) + "ms";
}

std::string hard_limit_message(std::chrono::milliseconds limit) {
    return "ended at its hard time limit of " + hard_limit_text(limit);
}

std::optional<std::chrono::milliseconds> check_hard_limit(
    const std::optional<std::chrono::milliseconds>& program, bool from_environment,
    const CheckMarks& marks) {
    // A negative mark means the check has none. The variable wins even over a mark of 0.
    if (from_environment || marks.time_limit_ms < 0) {
        return program;
    }
    if (marks.time_limit_ms == 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(marks.time_limit_ms);
}

}  // namespace tarnwick::runner
