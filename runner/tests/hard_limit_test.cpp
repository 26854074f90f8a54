/*
 * Checks how a hard time limit is read from text, resolved from the build and the environment, and
 * put into words. Parsing keeps two outcomes apart: nullopt for refused text, and an empty
 * HardLimit for a valid zero. Resolving yields a variant that holds either the limit or a
 * MalformedVariable with its message. The environments are built from plain maps, so no test sets
 * a variable of its own process.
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
    // The last case is the first count of seconds too large for signed 64-bit milliseconds: times
    // 1000 it is 9223372036854776000, 193 above the maximum of 9223372036854775807.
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
             // Seconds that overflow once counted in milliseconds.
             Case{"9223372036854776s", std::nullopt},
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
    // A zero counts as set: it lifts the 2500 ms of the build instead of falling back to it.
    const Environment::Variables off{{"TARNWICK_HARD_TIME_LIMIT", "0"}};
    EXPECT_EQ(std::get<HardLimit>(resolve_hard_time_limit(built, Environment::of(off))),
              HardLimit{});
    const Environment::Variables bad{{"TARNWICK_HARD_TIME_LIMIT", "soon"}};
    const auto refused = resolve_hard_time_limit(built, Environment::of(bad));
    ASSERT_TRUE(std::holds_alternative<MalformedVariable>(refused));
    // The 32 bytes are 24 of the name, 5 of " is `" and 3 of the value, so the wording after the
    // value is left open.
    EXPECT_EQ(std::get<MalformedVariable>(refused).message.substr(0, 32),
              "TARNWICK_HARD_TIME_LIMIT is `soo");
}

TEST(HardLimit, MessagesNameTheLimitAsItWasSet) {
    EXPECT_EQ(hard_limit_message(milliseconds(2000)), "ended at its hard time limit of 2s");
    EXPECT_EQ(hard_limit_message(milliseconds(1500)), "ended at its hard time limit of 1500ms");
}

}  // namespace
}  // namespace tarnwick::runner
