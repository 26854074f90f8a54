/*
 * Tests how warn and critical limits are read from environment variables, how a measured time is
 * compared with them, and how a duration is turned into text. A reading comes back as a variant
 * holding either a fault or a usable result. Two helpers unwrap it, one for the threshold pair and
 * one for the fault's message, and each fails the test when it meets the other alternative. The
 * table-driven tests put the current case in a scoped trace, so a failure names its row.
 */
#include "model/timing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace tarnwick::runner {
namespace {

using Env = Environment::Variables;

Duration ms(std::uint64_t n) {
    return Duration::from_millis(n);
}

// The thresholds read from `variable` in an environment holding exactly `env`.
std::optional<ThresholdPair> thresholds(const Env& env, const char* variable) {
    // A fault is recorded as a test failure before nullopt is returned, so a test that expects
    // nullopt for an unset variable cannot pass on a malformed one.
    auto read = read_thresholds(Environment::of(env), variable);
    if (const auto* fault = std::get_if<MalformedVariable>(&read)) {
        ADD_FAILURE() << "malformed: " << fault->message;
        return std::nullopt;
    }
    return std::get<std::optional<ThresholdPair>>(read);
}

// Why a reading cannot be used, or a test failure when it can.
template <class T>
std::string fault_text(const VariableResult<T>& read) {
    const auto* fault = std::get_if<MalformedVariable>(&read);
    if (fault == nullptr) {
        // ADD_FAILURE does not end the test, so an empty text is returned and the caller's
        // comparison still runs.
        ADD_FAILURE() << "no fault was found";
        return {};
    }
    return fault->message;
}

TEST(TimingVariables, ReadsWarnAndCriticalMilliseconds) {
    struct Case {
        const char* value;
        Duration warn;
        Duration critical;
    };
    // A leading plus sign is accepted, and warn may equal critical. The last row is the largest
    // 64-bit count: 18446744073709551615 ms splits into 18446744073709551 s and a remainder of 615
    // ms, which is 615'000'000 ns.
    const Case cases[] = {
        {"500,2000", ms(500), ms(2000)},
        {"+5,+5", ms(5), ms(5)},
        {"0,0", ms(0), ms(0)},
        {"1500,18446744073709551615", Duration{1, 500'000'000},
         Duration{18446744073709551, 615'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto pair = thresholds({{"TEST_TIME_UNIT", c.value}}, "TEST_TIME_UNIT");
        // Has to be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->warn, c.warn);
        EXPECT_EQ(pair->critical, c.critical);
    }
}

TEST(TimingVariables, UnsetOrNonTextValuesKeepTheDefaults) {
    EXPECT_FALSE(thresholds({}, "TEST_TIME_UNIT"));
    // The byte 0xFF never occurs in UTF-8, so the value is not text and counts as unset rather
    // than malformed. The comma also ends the hex escape in the literal.
    EXPECT_FALSE(thresholds({{"TEST_TIME_UNIT", "\xFF,1"}}, "TEST_TIME_UNIT"));
}

TEST(TimingVariables, MalformedValuesAreFoundWithTheirMessage) {
    const std::string NUMBER =
        "Duration value in variable TEST_TIME_DOCTEST is expected to be a "
        "number, but got ";
    struct Case {
        const char* value;
        std::string message;
    };
    // The value is split at its first comma only, and nothing is trimmed: "1,2,3" leaves "2,3" as
    // the second number, and "500, 2000" leaves " 2000" with its blank. An empty value is
    // malformed, unlike an unset one. 18446744073709551616 is one more than 64 bits hold. The
    // order of the pair matters once both numbers parse, as 2001 over 2000 shows.
    const Case cases[] = {
        {"500",
         "Duration variable TEST_TIME_DOCTEST expected to have 2 numbers separated by "
         "comma, but got 500"},
        {"",
         "Duration variable TEST_TIME_DOCTEST expected to have 2 numbers separated by "
         "comma, but got "},
        {"500, 2000", NUMBER + " 2000"},
        {"1,2,3", NUMBER + "2,3"},
        {"x,1", NUMBER + "x"},
        {",1", NUMBER},
        {"-1,2", NUMBER + "-1"},
        {"1,18446744073709551616", NUMBER + "18446744073709551616"},
        {"2001,2000", "Test execution warn time should be less or equal to the critical time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Env env = {{"TEST_TIME_DOCTEST", c.value}};
        EXPECT_EQ(fault_text(read_thresholds(Environment::of(env), "TEST_TIME_DOCTEST")),
                  c.message);
    }
}

TEST(TimingVariables, BuildsSettingsReadingUnitThenIntegrationThenDocumentation) {
    // The unit variable is left out on purpose, so the 50 and 100 ms expected below are the
    // built-in defaults, while the other two kinds take their values from here.
    Env env = {{"TEST_TIME_INTEGRATION", "10,20"}, {"TEST_TIME_DOCTEST", "30,40"}};
    const auto read = build_timing_settings(Environment::of(env), true);
    ASSERT_TRUE(std::holds_alternative<TimingSettings>(read));
    const TimingSettings& s = std::get<TimingSettings>(read);
    EXPECT_TRUE(s.enforce_limits);
    EXPECT_EQ(s.unit_thresholds.warn, ms(50));
    EXPECT_EQ(s.unit_thresholds.critical, ms(100));
    EXPECT_EQ(s.integration_thresholds.warn, ms(10));
    EXPECT_EQ(s.integration_thresholds.critical, ms(20));
    EXPECT_EQ(s.documentation_thresholds.warn, ms(30));
    EXPECT_EQ(s.documentation_thresholds.critical, ms(40));
    EXPECT_FALSE(std::get<TimingSettings>(build_timing_settings(Environment::of(env), false))
                     .enforce_limits);

    // Only the first malformed variable is reported.
    env["TEST_TIME_UNIT"] = "1";
    env["TEST_TIME_INTEGRATION"] = "2";
    EXPECT_EQ(fault_text(build_timing_settings(Environment::of(env), false)),
              "Duration variable TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
              "but got 1");
    // With the unit variable gone its default applies again, and the integration fault that it had
    // hidden is the first one met.
    env.erase("TEST_TIME_UNIT");
    EXPECT_EQ(fault_text(build_timing_settings(Environment::of(env), false)),
              "Duration variable TEST_TIME_INTEGRATION expected to have 2 numbers separated by "
              "comma, but got 2");
}

TEST(Thresholds, AreChosenByKindAndReachedInclusively) {
    TimingSettings s;
    // Every limit differs from the others, so a lookup that picks the wrong kind or the wrong half
    // of a pair shows up.
    s.unit_thresholds = {ms(1), ms(2)};
    s.integration_thresholds = {ms(500), ms(1000)};
    s.documentation_thresholds = {ms(5), ms(6)};
    EXPECT_EQ(thresholds_for(s, CheckKind::Unit).critical, ms(2));
    EXPECT_EQ(thresholds_for(s, CheckKind::Integration).warn, ms(500));
    EXPECT_EQ(thresholds_for(s, CheckKind::Documentation).critical, ms(6));
    // The unknown kind has no field in the settings; its limits are fixed at 60 and 120 seconds.
    EXPECT_EQ(thresholds_for(s, CheckKind::Unknown).warn, ms(60'000));
    EXPECT_EQ(thresholds_for(s, CheckKind::Unknown).critical, ms(120'000));

    struct Case {
        CheckKind kind;
        Duration time;
        bool warning;
        bool critical;
    };
    // Rows sit on a limit or just below it: 499'999'999 ns is one nanosecond short of the 500 ms
    // warning, and 500 ms itself reaches it. A time that reaches critical reaches warning too.
    const Case cases[] = {
        {CheckKind::Integration, Duration{0, 499'999'999}, false, false},
        {CheckKind::Integration, ms(500), true, false},
        {CheckKind::Integration, Duration{0, 999'999'999}, true, false},
        {CheckKind::Integration, ms(1000), true, true},
        // Whole seconds decide before nanoseconds.
        {CheckKind::Integration, Duration{1, 0}, true, true},
        {CheckKind::Unit, Duration{0, 1'999'999}, true, false},
        {CheckKind::Unknown, Duration{59, 999'999'999}, false, false},
        {CheckKind::Unknown, Duration{60, 0}, true, false},
        {CheckKind::Unknown, Duration{120, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.time.secs << "s "
                                        << c.time.nanos << "ns");
        EXPECT_EQ(reaches_warning(s, c.kind, c.time), c.warning);
        EXPECT_EQ(reaches_critical(s, c.kind, c.time), c.critical);
    }
}

TEST(DurationTexts, RoundTheExactDoubleHalfToEven) {
    struct Case {
        Duration d;
        std::string check_time;
        std::string run_time;
        std::string plain;
    };
    // The columns have three decimals, two decimals, and as many as needed without trailing zeros
    // or an exponent. Each is rounded from the duration itself. In a tie the even digit wins in
    // either direction: 0.125 drops to 0.12, but 0.375 rises to 0.38. The last row is beyond 2^53
    // yet still an exact double, so its digits print unchanged.
    const Case cases[] = {
        {Duration{}, "0.000s", "0.00s", "0"},
        {ms(2), "0.002s", "0.00s", "0.002"},
        {ms(10), "0.010s", "0.01s", "0.01"},
        {ms(12), "0.012s", "0.01s", "0.012"},
        // 0.0625 and 0.125 are exact doubles: true ties, which go to the even digit.
        {Duration{0, 62'500'000}, "0.062s", "0.06s", "0.0625"},
        {Duration{0, 62'600'000}, "0.063s", "0.06s", "0.0626"},
        {ms(125), "0.125s", "0.12s", "0.125"},
        {ms(375), "0.375s", "0.38s", "0.375"},
        // 0.0025 and 0.135 lie slightly above their decimal value as doubles, so they round up.
        {Duration{0, 2'500'000}, "0.003s", "0.00s", "0.0025"},
        {ms(135), "0.135s", "0.14s", "0.135"},
        {Duration{1, 500'000'000}, "1.500s", "1.50s", "1.5"},
        {Duration{0, 123'000}, "0.000s", "0.00s", "0.000123"},
        {Duration{0, 1}, "0.000s", "0.00s", "0.000000001"},
        {Duration{2, 0}, "2.000s", "2.00s", "2"},
        {Duration{100000000000000000, 0}, "100000000000000000.000s", "100000000000000000.00s",
         "100000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d.secs << "s " << c.d.nanos << "ns");
        EXPECT_EQ(format_check_time(c.d), c.check_time);
        EXPECT_EQ(format_run_time(c.d), c.run_time);
        EXPECT_EQ(format_seconds_plain(c.d), c.plain);
    }
    // Exact comparison is sound here because 3.25 has a finite binary form.
    EXPECT_EQ(seconds_value(Duration{3, 250'000'000}), 3.25);
}

}  // namespace
}  // namespace tarnwick::runner
