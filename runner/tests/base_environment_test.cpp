/*
 * Checks how environment variables become switches and how a refused value is worded. Each case
 * hands Environment an explicit list of variables instead of setting them in the process.
 * own_switch yields either an optional bool, empty when the variable is not set, or a
 * MalformedVariable with a message, while flag_on follows a looser rule and yields a plain bool.
 */
#include "base/environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace tarnwick::runner {
namespace {

TEST(OwnSwitch, TakesTheUsualWordsInAnyCaseAndRefusesTheRest) {
    struct Case {
        std::string value;
        std::optional<bool> on;  // nothing: refused
    };
    // Apart from letter case the match is exact: the leading blank in " on" and the shortened y
    // are both refused. An empty value means off, which differs from a variable that is not set at
    // all, tested after the loop.
    for (const Case& c : {
             Case{"1", true},
             Case{"true", true},
             Case{"TRUE", true},
             Case{"Yes", true},
             Case{"on", true},
             Case{"0", false},
             Case{"false", false},
             Case{"False", false},
             Case{"no", false},
             Case{"OFF", false},
             Case{"", false},
             Case{"2", std::nullopt},
             Case{"flase", std::nullopt},
             Case{" on", std::nullopt},
             Case{"enabled", std::nullopt},
             Case{"y", std::nullopt},
         }) {
        SCOPED_TRACE("\"" + c.value + "\"");
        const Environment::Variables variables{{"TARNWICK_REUSED_WORKERS", c.value}};
        const auto got = Environment::of(variables).own_switch(env::TARNWICK_REUSED_WORKERS);
        // Asks whether an answer is expected, not whether the answer is yes: a case holding false
        // takes this branch too.
        if (c.on) {
            ASSERT_TRUE(std::holds_alternative<std::optional<bool>>(got));
            EXPECT_EQ(std::get<std::optional<bool>>(got), c.on);
        } else {
            ASSERT_TRUE(std::holds_alternative<MalformedVariable>(got));
            EXPECT_EQ(std::get<MalformedVariable>(got).message,
                      "invalid value \"" + c.value +
                          "\" for TARNWICK_REUSED_WORKERS: expected 1, true, yes or on, or 0, "
                          "false, no, off or nothing");
        }
    }
    const Environment::Variables none;
    EXPECT_EQ(std::get<std::optional<bool>>(
                  Environment::of(none).own_switch(env::TARNWICK_REUSED_WORKERS)),
              std::nullopt);
}

TEST(OwnSwitch, TheVariablesOfTheTestHarnessKeepTheirOwnRule) {
    // For flag_on these words all leave the flag on, even the empty one; of the values tried here
    // only "0" turns it off.
    for (const std::string value : {"false", "no", "", "off"}) {
        const Environment::Variables variables{{"TEST_NOCAPTURE", value}};
        EXPECT_TRUE(Environment::of(variables).flag_on(env::TEST_NOCAPTURE)) << value;
    }
    const Environment::Variables zero{{"TEST_NOCAPTURE", "0"}};
    EXPECT_FALSE(Environment::of(zero).flag_on(env::TEST_NOCAPTURE));
}

TEST(RefusedValue, QuotesTheValueWithEscapesTheSameWayForEveryVariable) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    // Quotes, backslashes and line breaks inside the value are escaped, so the message stays on
    // one line and shows where the value begins and ends, even when it is empty.
    for (const Case& c : {
             Case{"soon", "\"soon\""},
             Case{"", "\"\""},
             Case{"say \"now\"", "\"say \\\"now\\\"\""},
             Case{"back\\slash", "\"back\\\\slash\""},
             Case{"two\nlines", "\"two\\nlines\""},
         }) {
        EXPECT_EQ(
            refused_value("TARNWICK_HARD_TIME_LIMIT", c.value, "expected a duration", here())
                .message,
            "invalid value " + c.quoted + " for TARNWICK_HARD_TIME_LIMIT: expected a duration");
    }
}

}  // namespace
}  // namespace tarnwick::runner
