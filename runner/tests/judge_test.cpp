/*
 * Feeds tables of cases to judge_outcome, which turns a check's descriptor, an optional failure
 * payload, optional timing settings and an optional measured time into a CheckResult. The first
 * table varies expectation and payload while time plays no part. The second varies kind, limits
 * and measured time, and the last test measures a time but gives no settings. In all of them an
 * empty payload means that the check returned without failing. The tests share only the small
 * builders at the top, so they can run in any order.
 */
#include "exec/judge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick::runner {
namespace {

CheckDescriptor expecting(ExpectedFailure expected, std::string_view source_path = "src/x.cpp") {
    CheckDescriptor d;
    d.name = "some_check";
    d.source_path = source_path;
    d.start_line = 12;
    d.start_col = 4;
    d.expected_failure = expected;
    d.kind = CheckKind::Integration;
    return d;
}

FailurePayload text(std::string t) {
    return FailurePayload::from_text(std::move(t));
}
// A payload with no text, only a type name. Judging can't search it for a substring, so it reports
// the name instead, as in "found non-string value: `Widget`".
FailurePayload opaque(std::string type) {
    return FailurePayload{std::nullopt, std::move(type)};
}

struct OutcomeCase {
    const char* label;
    ExpectedFailure expected;
    // Empty when the check returned normally, which is different from a failure whose text is
    // empty.
    std::optional<FailurePayload> payload;
    CheckResult::Kind kind;
    std::string message;  // FailedWithMessage only
    // Kept last with a default so that rows can leave it out; the row that passes "" shows that
    // the location is dropped from the message.
    std::string_view source_path = "src/x.cpp";
};

TEST(JudgeOutcome, EveryRowOfExpectationAndPayload) {
    const ExpectedFailure none{ExpectedFailure::NotExpected, {}};
    const ExpectedFailure any{ExpectedFailure::Expected, {}};
    const ExpectedFailure abc{ExpectedFailure::ExpectedWithMessage, "abc"};
    // Differs from `any` in that a text is still searched, but the empty string is found even in
    // an empty text, so that row passes.
    const ExpectedFailure empty{ExpectedFailure::ExpectedWithMessage, ""};
    const OutcomeCase cases[] = {
        {"not expected, returned", none, std::nullopt, CheckResult::Passed, ""},
        {"not expected, text", none, text("boom"), CheckResult::Failed, ""},
        {"not expected, opaque", none, opaque("Widget"), CheckResult::Failed, ""},
        {"expected, text", any, text("boom"), CheckResult::Passed, ""},
        {"expected, opaque", any, opaque("Widget"), CheckResult::Passed, ""},
        {"expected, returned", any, std::nullopt, CheckResult::FailedWithMessage,
         "test did not panic as expected at src/x.cpp:12:4"},
        {"expected, returned, no source path", any, std::nullopt, CheckResult::FailedWithMessage,
         "test did not panic as expected", ""},
        {"message contained", abc, text("xxabcxx"), CheckResult::Passed, ""},
        {"message is the whole text", abc, text("abc"), CheckResult::Passed, ""},
        {"empty message is in every text", empty, text(""), CheckResult::Passed, ""},
        {"message not contained", abc, text("xyz"), CheckResult::FailedWithMessage,
         "panic did not contain expected string\n      panic message: \"xyz\"\n expected "
         "substring: \"abc\""},
        {"containment is case-sensitive", abc, text("ABC"), CheckResult::FailedWithMessage,
         "panic did not contain expected string\n      panic message: \"ABC\"\n expected "
         "substring: \"abc\""},
        {"quoted texts are escaped", ExpectedFailure{ExpectedFailure::ExpectedWithMessage, "a\"b"},
         text("x\ny"), CheckResult::FailedWithMessage,
         "panic did not contain expected string\n      panic message: \"x\\ny\"\n expected "
         "substring: \"a\\\"b\""},
        {"message wanted, opaque payload", abc, opaque("Widget"), CheckResult::FailedWithMessage,
         "expected panic with string value,\n found non-string value: `Widget`\n     expected "
         "substring: \"abc\""},
        {"message wanted, returned", abc, std::nullopt, CheckResult::FailedWithMessage,
         "test did not panic as expected at src/x.cpp:12:4"},
    };
    for (const OutcomeCase& c : cases) {
        // The expectations below don't stop the loop, so the label tells which row a failure
        // belongs to.
        SCOPED_TRACE(c.label);
        // Both timing arguments are empty, which leaves expectation and payload as the only inputs
        // that can decide the result.
        const CheckResult result = judge_outcome(expecting(c.expected, c.source_path), c.payload,
                                                 std::nullopt, std::nullopt);
        EXPECT_EQ(result.kind, c.kind);
        // Compared for every row, so Passed and Failed must also leave the message empty. The
        // match is exact, including the line breaks and the spaces that align the two quoted
        // texts.
        EXPECT_EQ(result.message, c.message);
    }
}

struct TimeCase {
    const char* label;
    CheckKind kind;
    ExpectedFailure expected;
    std::optional<FailurePayload> payload;
    bool enforce;
    // Empty when no time was measured; such a check passes even with limits enforced.
    std::optional<Duration> time;
    CheckResult::Kind result;
};

TEST(JudgeOutcome, OnlyAPassingCheckCanExceedItsTimeLimit) {
    const ExpectedFailure none{ExpectedFailure::NotExpected, {}};
    const ExpectedFailure any{ExpectedFailure::Expected, {}};
    const auto ms = Duration::from_millis;
    // The limit is inclusive: against a critical time of 1000 ms, 1000 exceeds it and 999 passes.
    const TimeCase cases[] = {
        {"at the critical time", CheckKind::Integration, none, std::nullopt, true, ms(1000),
         CheckResult::TimeLimitExceeded},
        {"just below it", CheckKind::Integration, none, std::nullopt, true, ms(999),
         CheckResult::Passed},
        {"limits shown, not enforced", CheckKind::Integration, none, std::nullopt, false,
         ms(50'000), CheckResult::Passed},
        {"no time measured", CheckKind::Integration, none, std::nullopt, true, std::nullopt,
         CheckResult::Passed},
        {"a failure stays a failure", CheckKind::Integration, none, text("boom"), true, ms(50'000),
         CheckResult::Failed},
        {"failed as expected, but too slow", CheckKind::Integration, any, text("boom"), true,
         ms(1000), CheckResult::TimeLimitExceeded},
        {"unit checks have their own pair", CheckKind::Unit, none, std::nullopt, true, ms(100),
         CheckResult::TimeLimitExceeded},
        {"unknown kind below two minutes", CheckKind::Unknown, none, std::nullopt, true,
         ms(119'999), CheckResult::Passed},
        {"unknown kind at two minutes", CheckKind::Unknown, none, std::nullopt, true, ms(120'000),
         CheckResult::TimeLimitExceeded},
    };
    // Every configurable pair is tiny, so only the fixed pair can let the unknown kind pass.
    TimingSettings base;
    // The second value of a pair is the limit; 999 ms is past the first value and still passes.
    // The unit row's 100 ms is over the unit limit but far below this one, so it also shows which
    // pair was chosen.
    base.integration_thresholds = {ms(500), ms(1000)};
    base.unit_thresholds = {ms(50), ms(100)};
    base.documentation_thresholds = {ms(1), ms(1)};
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each row keeps the override below from leaking into later rows.
        TimingSettings timing = base;
        timing.enforce_limits = c.enforce;
        if (c.kind == CheckKind::Unknown) {
            timing.integration_thresholds = timing.unit_thresholds = {ms(1), ms(1)};
        }
        CheckDescriptor check = expecting(c.expected);
        check.kind = c.kind;
        EXPECT_EQ(judge_outcome(check, c.payload, timing, c.time).kind, c.result);
    }
}

// The reverse of the "no time measured" row: here a time exists but no settings do. Together they
// show that a limit needs both before it can apply.
TEST(JudgeOutcome, WithoutTimingSettingsTimeNeverMatters) {
    CheckDescriptor check = expecting(ExpectedFailure{});
    EXPECT_EQ(judge_outcome(check, std::nullopt, std::nullopt, Duration{3600, 0}).kind,
              CheckResult::Passed);
}

}  // namespace
}  // namespace tarnwick::runner
