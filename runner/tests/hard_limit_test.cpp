/*
 * Checks how a hard time limit is read from text, chosen between the environment and the build,
 * and worded in messages. An empty HardLimit means no limit, while a refused text parses to
 * nullopt and a refused setting resolves to a MalformedVariable. The variable, when set, wins over
 * the build's value. Both sources share one ceiling, 3153600000 seconds, which is 100 years of 365
 * days.
 */
#include "model/hard_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tarnwick::runner {
namespace {

using std::chrono::milliseconds;

TEST(HardLimit, ReadsWholeSecondsOrMillisecondsAndZeroAsNoLimit) {
    struct Case {
        std::string text;
        std::optional<HardLimit> expected;
    };
    // The largest values fail at different widths: 9300000000s fits in 64-bit milliseconds but not
    // in signed 64-bit nanoseconds, 9223372036854776s passes the signed 64-bit range once
    // multiplied by 1000, and 18446744073709551616 is 2^64, too large even as an unsigned number.
    for (const Case& c : {
             Case{"30", HardLimit{milliseconds(30'000)}},
             Case{"30s", HardLimit{milliseconds(30'000)}},
             Case{"1500ms", HardLimit{milliseconds(1500)}},
             Case{"0", HardLimit{}},
             Case{"0ms", HardLimit{}},
             Case{"", std::nullopt},
             Case{"s", std::nullopt},
             Case{"ms", std::nullopt},
             Case{"+5", std::nullopt},
             Case{"1.5s", std::nullopt},
             Case{"5m", std::nullopt},
             Case{" 5", std::nullopt},
             Case{"-1", std::nullopt},
             Case{"5 s", std::nullopt},
             // The longest limit, and past it: limits that would wrap the clock's deadlines.
             Case{"3153600000s", HardLimit{milliseconds(3'153'600'000'000)}},
             Case{"3153600000000ms", HardLimit{milliseconds(3'153'600'000'000)}},
             Case{"3153600001s", std::nullopt},
             Case{"3153600000001ms", std::nullopt},
             Case{"9300000000s", std::nullopt},
             Case{"9223372036854776s", std::nullopt},
             Case{"18446744073709551616ms", std::nullopt},
         }) {
        EXPECT_EQ(parse_hard_time_limit(c.text), c.expected) << '`' << c.text << '`';
    }
}

TEST(HardLimit, TheVariableOverridesTheBuildAndAMalformedOneIsRefused) {
    const BuildSettings built{.hard_time_limit_ms = 2500};
    const Environment::Variables none;
    EXPECT_EQ(std::get<HardLimit>(resolve_hard_time_limit(built, Environment::of(none))),
              HardLimit{milliseconds(2500)});
    EXPECT_EQ(std::get<HardLimit>(resolve_hard_time_limit(BuildSettings{}, Environment::of(none))),
              HardLimit{});
    const Environment::Variables off{{"TARNWICK_HARD_TIME_LIMIT", "0"}};
    EXPECT_EQ(std::get<HardLimit>(resolve_hard_time_limit(built, Environment::of(off))),
              HardLimit{});
    // One value is malformed and the other too long, yet both get the same message, and neither
    // falls back to the build's 2500 ms.
    for (const std::string value : {"soon", "9300000000s"}) {
        const Environment::Variables bad{{"TARNWICK_HARD_TIME_LIMIT", value}};
        const auto refused = resolve_hard_time_limit(built, Environment::of(bad));
        ASSERT_TRUE(std::holds_alternative<MalformedVariable>(refused));
        EXPECT_EQ(std::get<MalformedVariable>(refused).message,
                  "invalid value \"" + value +
                      "\" for TARNWICK_HARD_TIME_LIMIT: expected a whole number of seconds (30 or "
                      "30s) or of milliseconds (500ms), at most 3153600000s (100 years), or 0 for "
                      "no limit");
    }
}

TEST(HardLimit, ABuildPastTheLongestLimitIsRefused) {
    const Environment::Variables none;
    EXPECT_EQ(std::get<HardLimit>(resolve_hard_time_limit(
                  BuildSettings{.hard_time_limit_ms = 3'153'600'000'000}, Environment::of(none))),
              HardLimit{MAX_HARD_TIME_LIMIT});
    // The first value is one millisecond past the ceiling. The second is the largest unsigned
    // 64-bit number, which would turn into -1 if converted to a signed one before the comparison.
    for (const unsigned long long built : {3'153'600'000'001ULL, 18'446'744'073'709'551'615ULL}) {
        const auto refused = resolve_hard_time_limit(BuildSettings{.hard_time_limit_ms = built},
                                                     Environment::of(none));
        ASSERT_TRUE(std::holds_alternative<MalformedVariable>(refused)) << built;
        EXPECT_EQ(std::get<MalformedVariable>(refused).message,
                  "the program's build sets a hard time limit of " + std::to_string(built) +
                      "ms, longer than the longest, 3153600000s (100 years)");
    }
}

// The value alone picks the unit: 2000 ms divides evenly into seconds and shows as 2s, while 1500
// ms does not and stays in milliseconds.
TEST(HardLimit, MessagesNameTheLimitAsItWasSet) {
    EXPECT_EQ(hard_limit_message(milliseconds(2000)), "ended at its hard time limit of 2s");
    EXPECT_EQ(hard_limit_message(milliseconds(1500)), "ended at its hard time limit of 1500ms");
}

}  // namespace
}  // namespace tarnwick::runner
