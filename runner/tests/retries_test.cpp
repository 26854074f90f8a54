/*
 * Pins how a retry count is resolved and how the kept output of a failed run is bounded. The first
 * test feeds resolve_retries a built-in count and an environment made from a map, and expects
 * either a number or a message. The others go from the cutting rule to its use: keep_head_and_tail
 * is checked on tiny strings, then bound_attempt_output on attempts with two streams, with little
 * text and with a notice. The large inputs repeat one letter, so the expected text can be computed
 * from the head and tail constants.
 */
#include "model/retries.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace tarnwick::runner {
namespace {

TEST(Retries, CountsFromZeroToTheMostAndRefusesTheRestQuotingIt) {
    struct Case {
        // Nothing here means the variable is not set, which falls back to the built count; an
        // empty string is set, and is refused.
        std::optional<std::string> variable;  // TARNWICK_RETRIES
        unsigned built;
        std::optional<unsigned> expected;  // nothing: refused
    };
    // A set variable wins in both directions: "0" over a build of 3 gives 0, and "2" over a build
    // of 0 gives 2. The large values sit at the edges of integer types: 4294967295 is the most 32
    // bits hold, and 18446744073709551616 is one more than 64 bits hold, so neither may wrap round
    // into the range.
    for (const Case& c : {
             Case{std::nullopt, 0, 0},
             Case{std::nullopt, 3, 3},
             Case{std::nullopt, 100, 100},
             Case{"0", 3, 0},
             Case{"2", 0, 2},
             Case{"100", 0, 100},
             Case{"101", 0, std::nullopt},
             Case{"4294967295", 0, std::nullopt},
             Case{"18446744073709551616", 0, std::nullopt},
             Case{"twice", 0, std::nullopt},
             Case{"", 0, std::nullopt},
             Case{"+1", 0, std::nullopt},
             Case{"-1", 0, std::nullopt},
             Case{" 1", 0, std::nullopt},
             // A build written by hand, past what tarnwick_runner_settings() lets through.
             Case{std::nullopt, 4294967295U, std::nullopt},
         }) {
        SCOPED_TRACE(c.variable.value_or("(unset)") + " built " + std::to_string(c.built));
        Environment::Variables variables;
        if (c.variable) {
            variables["TARNWICK_RETRIES"] = *c.variable;
        }
        const auto got =
            resolve_retries(BuildSettings{.retries = c.built}, Environment::of(variables));
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<unsigned>(got));
            EXPECT_EQ(std::get<unsigned>(got), *c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<MalformedVariable>(got));
            const std::string& message = std::get<MalformedVariable>(got).message;
            // The message names the source that was at fault, the variable or the build.
            if (c.variable) {
                EXPECT_EQ(message, "invalid value \"" + *c.variable +
                                       "\" for TARNWICK_RETRIES: expected a whole number of runs "
                                       "from 0 to 100");
            } else {
                EXPECT_EQ(message,
                          "the program's build sets 4294967295 retries, more than the most, 100");
            }
        }
    }
}

TEST(Retries, OutputPastTheBoundKeepsItsHeadAndTailAndSaysWhatWasLeftOut) {
    struct Case {
        std::string bytes;
        std::size_t head;
        std::size_t tail;
        std::string kept;
    };
    // The count in the marker is what remains after both ends are trimmed, not the size less the
    // two limits. In the 11 bytes "ab\ncdef\ngh\n" with limits of 4, the head "ab\nc" shrinks to
    // "ab\n" and the tail "\ngh\n" to "gh\n", so 11 - 3 - 3 = 5 are left out.
    for (const Case& c : {
             Case{"short", 2, 3, "short"},
             Case{"abcdefghij", 3, 2, "abc\n[... 5 bytes left out ...]\nij"},
             // Cut at the line breaks within each end.
             Case{"ab\ncdef\ngh\n", 4, 4, "ab\n[... 5 bytes left out ...]\ngh\n"},
             // A line break that ends the tail leaves the tail whole.
             Case{"abcdefgh\n", 2, 2, "ab\n[... 5 bytes left out ...]\nh\n"},
             // Never inside a character: "é" is two bytes, "€" three.
             Case{"a\xC3\xA9zzzzz\xE2\x82\xAC", 2, 2, "a\n[... 10 bytes left out ...]\n"},
             Case{"a\xC3\xA9zzzzz\xE2\x82\xAC", 3, 3,
                  "a\xC3\xA9\n[... 5 bytes left out ...]\n\xE2\x82\xAC"},
         }) {
        EXPECT_EQ(keep_head_and_tail(c.bytes, c.head, c.tail), c.kept) << c.bytes;
    }
}

TEST(Retries, AChildsRunIsCutStreamByStreamAndKeepsTheHeadingBetweenThem) {
    const std::string out(200'000, 'o');
    const std::string heading = "\n---- floods stderr ----\n";
    const std::string err(100'000, 'e');
    // The two offsets are the end of standard output, 200000, and the start of standard error past
    // the 25-byte heading, 200025.
    FailedAttempt attempt{CheckResult::failed(), std::nullopt, out + heading + err,
                          ChildStreams{out.size(), out.size() + heading.size()}};
    bound_attempt_output(attempt);
    const std::string_view kept = attempt.output.view();
    ASSERT_TRUE(attempt.child_streams);
    // The cut must also move the offsets, since they index the shortened text; a stale 200000
    // would point past it.
    const std::size_t kept_out_size = attempt.child_streams->stdout_end;
    const std::string_view kept_out = kept.substr(0, kept_out_size);
    EXPECT_EQ(kept_out, std::string(ATTEMPT_OUTPUT_HEAD, 'o') + "\n[... " +
                            std::to_string(out.size() - ATTEMPT_OUTPUT_HEAD - ATTEMPT_OUTPUT_TAIL) +
                            " bytes left out ...]\n" + std::string(ATTEMPT_OUTPUT_TAIL, 'o'));
    const std::string kept_err =
        std::string(ATTEMPT_OUTPUT_HEAD, 'e') + "\n[... " +
        std::to_string(err.size() - ATTEMPT_OUTPUT_HEAD - ATTEMPT_OUTPUT_TAIL) +
        " bytes left out ...]\n" + std::string(ATTEMPT_OUTPUT_TAIL, 'e');
    EXPECT_EQ(kept.substr(kept_out_size), heading + kept_err);
    EXPECT_EQ(attempt.child_streams->standard_error(kept), kept_err);

    // Without child streams the output is treated as one text, and one under the bound stays as it
    // was.
    FailedAttempt small{CheckResult::failed(), std::nullopt, "a little\n", std::nullopt};
    bound_attempt_output(small);
    EXPECT_EQ(small.output, "a little\n");
}

// A notice holds what the check printed after it, which can be as much as the output itself.
TEST(Retries, AFailedRunsNoticeIsCutAsItsOutputIsAndKeepsItsMessage) {
    const std::string after(200'000, 'a');
    const std::string notice = "thread 'floods' (7) panicked at f.cpp:1:1:\nflooded\n" + after;
    FailedAttempt attempt{CheckResult::failed(), std::nullopt, "printed\n\n" + notice, std::nullopt,
                          FailureNotice{notice, "flooded"}};
    bound_attempt_output(attempt);
    ASSERT_TRUE(attempt.notice);
    EXPECT_TRUE(attempt.notice->text.starts_with("thread 'floods' (7) panicked at f.cpp:1:1:\n"));
    // The 64 spare bytes are for the marker: with a six-digit count it takes 33, its line breaks
    // included.
    EXPECT_LT(attempt.notice->text.size(), ATTEMPT_OUTPUT_HEAD + ATTEMPT_OUTPUT_TAIL + 64);
    EXPECT_EQ(attempt.notice->message, "flooded");
}

}  // namespace
}  // namespace tarnwick::runner
