/*
 * Runs the approximate comparisons, the matchers and the message-matching assertions inside the
 * test's own process and compares the failure text they produce character by character. Each macro
 * sits in a lambda that raised_by calls; it gives back the message, the position and the number of
 * notices, or nothing if the macro held. Expected texts come from near_text, that_text and
 * throws_text, and most tables go through expect_messages or expect_holding. The EXPECT forms do
 * not raise, so their test sets a failure reporter before each one and takes it out afterwards.
 */
#include "tarnwick/runner/match.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure/catch.hpp"
#include "failure/reporter.hpp"
#include "support/raised.hpp"

namespace {

namespace match = tarnwick::runner::match;

constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();

using test_support::Raised;
using test_support::raised_by;

// A statement may capture its test's locals by reference, so a case must be run before the test
// that built it returns.
struct FailingCase {
    std::function<void()> statement;
    std::string message;
};

void expect_messages(const std::vector<FailingCase>& cases) {
    for (const FailingCase& c : cases) {
        const std::optional<Raised> raised = raised_by(c.statement);
        // Must come before raised is dereferenced. It leaves this helper at the first case that
        // holds, so the cases after it are not run.
        ASSERT_TRUE(raised) << "held, but should fail with:\n" << c.message;
        EXPECT_EQ(raised->message, c.message);
        // Exactly one notice: a failure that was reported twice, or raised without a report, fails
        // here even when its message is right.
        EXPECT_EQ(raised->notices, 1) << c.message;
    }
}

void expect_holding(const std::vector<std::function<void()>>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::optional<Raised> raised = raised_by(statements[i]);
        // The streamed message is evaluated only when the expectation fails, and then raised holds
        // a value, so an empty optional is not dereferenced. The index tells which lambda of the
        // list failed.
        EXPECT_FALSE(raised) << "statement " << i << " failed:\n" << raised->message;
    }
}

// Labels are padded to the width of "difference", so the values line up. A context goes straight
// after "failed" and has to bring its own ": ".
std::string near_text(const char* left, const char* right, const char* tolerance,
                      const char* difference, const char* context = "") {
    return std::string("assertion `|left - right| <= tolerance` failed") + context +
           "\n      left: " + left + "\n     right: " + right + "\n tolerance: " + tolerance +
           "\ndifference: " + difference;
}

TEST(NearAssertion, FailsWithBothOperandsTheToleranceAndTheDifference) {
    const std::int64_t most_negative = std::numeric_limits<std::int64_t>::min();
    // In the third case both operands print as 0.1, yet 0.1f widened to double is about 1.49e-9
    // off, far above 1e-12. The 64-bit case gives 18446744073709551615 + 9223372036854775808 =
    // 27670116110564327423, which needs 65 bits. NaN fails even with an infinite tolerance,
    // because a comparison with NaN is false. In the last case the text pieces of the context are
    // joined as they are, while the char is shown in quotes.
    expect_messages({
        {[] { TARNWICK_ASSERT_NEAR(1.0, 1.5, 0.25); }, near_text("1.0", "1.5", "0.25", "0.5")},
        // Two floats are compared, and their difference shown, in float.
        {[] { TARNWICK_ASSERT_NEAR(0.1f, 0.2f, 0.05f); }, near_text("0.1", "0.2", "0.05", "0.1")},
        // A float against a double is compared in double.
        {[] { TARNWICK_ASSERT_NEAR(0.1f, 0.1, 1e-12); },
         near_text("0.1", "0.1", "1e-12", "1.4901161138336505e-9")},
        // Integers exactly, across signedness and past the 64-bit range.
        {[] { TARNWICK_ASSERT_NEAR(10, -5, 3); }, near_text("10", "-5", "3", "15")},
        {[&] { TARNWICK_ASSERT_NEAR(std::numeric_limits<std::uint64_t>::max(), most_negative, 1); },
         near_text("18446744073709551615", "-9223372036854775808", "1", "27670116110564327423")},
        // An integer against a float is compared in double.
        {[] { TARNWICK_ASSERT_NEAR(3, 2.25f, 0.5); }, near_text("3", "2.25", "0.5", "0.75")},
        // A NaN is near nothing, not even itself.
        {[] { TARNWICK_ASSERT_NEAR(NAN_D, NAN_D, INF_D); }, near_text("NaN", "NaN", "inf", "NaN")},
        {[] { TARNWICK_ASSERT_NEAR(INF_D, -INF_D, 1.0); }, near_text("inf", "-inf", "1.0", "inf")},
        {[] { TARNWICK_ASSERT_NEAR(2.0, 1.0, 0.5, "cell ", -3, ", row ", 'b'); },
         near_text("2.0", "1.0", "0.5", "1.0", ": cell -3, row 'b'")},
    });
}

// A tolerance that cannot be one fails the check whatever the operands, even equal ones.
TEST(NearAssertion, RefusesANegativeOrNaNTolerance) {
    // The last case passes a context, and its message does not carry it: a refused tolerance
    // replaces the usual text altogether. 1.0 against 1.0 shows that equal operands do not skip
    // the check of the tolerance.
    expect_messages({
        {[] { TARNWICK_ASSERT_NEAR(1.0, 1.0, -0.5); },
         "invalid tolerance -0.5: it must be a number of at least 0"},
        {[] { TARNWICK_ASSERT_NEAR(1.0, 1.0, NAN_D); },
         "invalid tolerance NaN: it must be a number of at least 0"},
        {[] { TARNWICK_ASSERT_NEAR(4, 5, -1, "context"); },
         "invalid tolerance -1: it must be a number of at least 0"},
    });
}

TEST(NearAssertion, HoldsWithinTheTolerance) {
    const std::int64_t most_negative = std::numeric_limits<std::int64_t>::min();
    const std::int64_t most_positive = std::numeric_limits<std::int64_t>::max();
    // Two equal infinities hold with tolerance 0 although their difference would be NaN, so
    // equality has to count by itself. The bound is inclusive: |0.5 - 1.0| is exactly 0.5.
    expect_holding({
        [] { TARNWICK_ASSERT_NEAR(1.0, 1.0 + 1e-12, 1e-9); },
        [] { TARNWICK_ASSERT_NEAR(0.5, 1.0, 0.5); },  // the bound itself
        [] { TARNWICK_ASSERT_NEAR(1.0f, 1.0f, 0.0f); },
        [] { TARNWICK_ASSERT_NEAR(1.0f, 1.0f, -0.0f); },  // as much as 0
        [] { TARNWICK_ASSERT_NEAR(INF_D, INF_D, 0.0); },
        [] { TARNWICK_ASSERT_NEAR(3, 5u, 2); },
        [] { TARNWICK_ASSERT_NEAR(-2, 2, 4.0); },
        [&] {
            // The distance from the lowest to the highest 64-bit value is 2^64 - 1, exactly the
            // tolerance given. In signed 64-bit arithmetic the subtraction would overflow.
            TARNWICK_ASSERT_NEAR(most_negative, most_positive,
                                 std::numeric_limits<std::uint64_t>::max());
        },
        [&] { TARNWICK_ASSERT_NEAR(most_negative, most_positive, 1e30); },
        [] { TARNWICK_ASSERT_NEAR(1.0, 2.0, INF_D); },
    });
}

// Without a why the text ends after the expected line, so a case that passes none also proves that
// the matcher gave no explanation.
std::string that_text(const char* value, const char* expected, const char* why = nullptr,
                      const char* context = "") {
    std::string text = std::string("assertion `value matches` failed") + context +
                       "\n   value: " + value + "\nexpected: " + expected;
    if (why != nullptr) {
        text += std::string("\n     why: ") + why;
    }
    return text;
}

// Each matcher that does not match, with its description and, where it has one, its
// explanation.
TEST(ThatAssertion, FailsWithTheValueTheDescriptionAndWhy) {
    const std::string name = "cell-a9b4";
    const std::vector<int> cells{1, 2, 3};
    const std::list<std::string> words{"hill", "pond"};
    // Element positions count from 0, so three elements against four expected miss element 3.
    // within_rel scales its fraction by the expected value: 0.01 of 100.0 allows 1.0, and 103.0 is
    // 3.0 away. Against infinity both the difference and the allowance are infinite, and the match
    // must still fail. A float step above 1.0 is about 1.19e-7, so 1.0000002f is two steps up.
    expect_messages({
        {[&] { TARNWICK_ASSERT_THAT(name, match::contains("tree")); },
         that_text("\"cell-a9b4\"", "contains \"tree\"")},
        {[&] { TARNWICK_ASSERT_THAT(name, match::starts_with(std::string("landblock-"))); },
         that_text("\"cell-a9b4\"", "starts with \"landblock-\"")},
        {[&] { TARNWICK_ASSERT_THAT("a\tb", match::ends_with("\"")); },
         that_text("\"a\\tb\"", "ends with \"\\\"\"")},
        {[&] { TARNWICK_ASSERT_THAT(name, match::matches_regex("cell-[0-9]+")); },
         that_text("\"cell-a9b4\"", "matches the regular expression \"cell-[0-9]+\"")},
        // The whole text must match, not a part of it.
        {[&] { TARNWICK_ASSERT_THAT(name, match::matches_regex("a9")); },
         that_text("\"cell-a9b4\"", "matches the regular expression \"a9\"")},
        {[&] { TARNWICK_ASSERT_THAT(cells, match::is_empty()); },
         that_text("[1, 2, 3]", "is empty")},
        {[&] { TARNWICK_ASSERT_THAT(words, match::size_is(3)); },
         that_text("[\"hill\", \"pond\"]", "has size 3", "its size is 2")},
        {[&] { TARNWICK_ASSERT_THAT(words, match::contains_element("tree")); },
         that_text("[\"hill\", \"pond\"]", "contains the element \"tree\"")},
        {[&] { TARNWICK_ASSERT_THAT(cells, match::elements_are(1, 5, 3)); },
         that_text("[1, 2, 3]", "has elements [1, 5, 3]", "element 1 is 2, not 5")},
        {[&] { TARNWICK_ASSERT_THAT(cells, match::elements_are(1, 2, 3, 4)); },
         that_text("[1, 2, 3]", "has elements [1, 2, 3, 4]",
                   "element 3 is missing: the value has 3 elements, not 4")},
        {[&] { TARNWICK_ASSERT_THAT(cells, match::elements_are(1, 2)); },
         that_text("[1, 2, 3]", "has elements [1, 2]",
                   "element 2 is 3, past the last one expected")},
        {[&] { TARNWICK_ASSERT_THAT(words, match::elements_are()); },
         that_text("[\"hill\", \"pond\"]", "has elements []",
                   "element 0 is \"hill\", past the last one expected")},
        {[] { TARNWICK_ASSERT_THAT(1.5, match::near(1.0, 0.25)); },
         that_text("1.5", "is within 0.25 of 1.0", "the difference is 0.5")},
        {[] { TARNWICK_ASSERT_THAT(7, match::near(3, 2u)); },
         that_text("7", "is within 2 of 3", "the difference is 4")},
        {[] { TARNWICK_ASSERT_THAT(103.0, match::within_rel(100.0, 0.01)); },
         that_text("103.0", "is within a fraction 0.01 of 100.0",
                   "the difference is 3.0, more than 1.0")},
        {[] { TARNWICK_ASSERT_THAT(5.0, match::within_rel(INF_D, 0.5)); },
         that_text("5.0", "is within a fraction 0.5 of inf",
                   "the difference is inf, more than inf")},
        {[] { TARNWICK_ASSERT_THAT(1.0000002f, match::within_ulps(1.0f, 1)); },
         that_text("1.0000002", "is within 1 ULP of 1.0", "it is 2 ULPs away")},
        // Across zero: -0.0 and 0.0 are the same place.
        {[] {
             // denorm_min is the double next to zero, so the way is one step up to zero and one
             // step beyond it: 2 ULPs, one more than allowed.
             TARNWICK_ASSERT_THAT(-std::numeric_limits<double>::denorm_min(),
                                  match::within_ulps(std::numeric_limits<double>::denorm_min(), 1));
         },
         that_text("-5e-324", "is within 1 ULP of 5e-324", "it is 2 ULPs away")},
        {[] { TARNWICK_ASSERT_THAT(NAN_D, match::within_ulps(NAN_D, 1000)); },
         that_text("NaN", "is within 1000 ULPs of NaN")},
        {[&] {
             // The why line names the part that failed, then that part's own explanation. The name
             // starts with "cell", so the fault lies with the size: 9 characters, not 4.
             TARNWICK_ASSERT_THAT(name,
                                  match::all_of(match::starts_with("cell"), match::size_is(4u)));
         },
         that_text("\"cell-a9b4\"", "starts with \"cell\" and has size 4",
                   "the part that fails: has size 4; its size is 9")},
        {[&] {
             // A compound matcher inside another is put in parentheses, so that "and" and "or"
             // cannot be misread. No part matches here, and any_of gives no why line.
             TARNWICK_ASSERT_THAT(
                 name, match::any_of(match::contains("tree"),
                                     match::all_of(match::is_empty(), match::ends_with("4"))));
         },
         that_text("\"cell-a9b4\"", "contains \"tree\" or (is empty and ends with \"4\")")},
        {[&] { TARNWICK_ASSERT_THAT(name, match::not_(match::contains("a9"))); },
         that_text("\"cell-a9b4\"", "not (contains \"a9\")")},
        {[&] { TARNWICK_ASSERT_THAT(name, match::contains("x"), "cell ", 4, " of ", name); },
         that_text("\"cell-a9b4\"", "contains \"x\"", nullptr, ": cell 4 of cell-a9b4")},
    });
}

TEST(ThatAssertion, HoldsWhenTheMatcherMatches) {
    const std::string name = "cell-a9b4";
    // Together with the C string below, this runs the text matchers on the three kinds of text
    // they must accept.
    const std::string_view view = name;
    const char* const c_text = "pond";
    const std::vector<int> cells{1, 2, 3};
    const std::map<std::string, int> heights{{"hill", 12}};
    // The values are compared across types, such as an int with 3u or a std::string with a
    // literal. An empty piece is contained in any text, even an empty one. The allowance of
    // within_rel takes the size of the expected value without its sign: 0.01 of -100.0f allows
    // 1.0, and -99.0f is just that far away.
    expect_holding({
        [&] { TARNWICK_ASSERT_THAT(name, match::contains("a9")); },
        [&] { TARNWICK_ASSERT_THAT(view, match::starts_with("cell")); },
        [&] { TARNWICK_ASSERT_THAT(c_text, match::ends_with("nd")); },
        [&] { TARNWICK_ASSERT_THAT("", match::contains("")); },
        [&] { TARNWICK_ASSERT_THAT(name, match::matches_regex("cell-[a-f0-9]{4}")); },
        [&] { TARNWICK_ASSERT_THAT(std::string(), match::is_empty()); },
        [&] { TARNWICK_ASSERT_THAT(std::vector<double>{}, match::is_empty()); },
        [&] { TARNWICK_ASSERT_THAT(heights, match::size_is(1)); },
        [&] { TARNWICK_ASSERT_THAT(cells, match::contains_element(3u)); },
        [&] { TARNWICK_ASSERT_THAT(cells, match::elements_are(1, 2u, std::int64_t{3})); },
        [&] {
            // The extra parentheses keep the commas inside the braces from splitting the vector
            // into several macro arguments.
            TARNWICK_ASSERT_THAT((std::vector<std::string>{"a", "b"}),
                                 match::elements_are("a", "b"));
        },
        [] { TARNWICK_ASSERT_THAT(1.05, match::near(1.0, 0.1)); },
        [] { TARNWICK_ASSERT_THAT(101.0, match::within_rel(100.0, 0.01)); },
        [] { TARNWICK_ASSERT_THAT(-99.0f, match::within_rel(-100.0f, 0.01)); },
        [] { TARNWICK_ASSERT_THAT(INF_D, match::within_rel(INF_D, 0.0)); },
        [] { TARNWICK_ASSERT_THAT(1.0000001f, match::within_ulps(1.0f, 1)); },
        [] { TARNWICK_ASSERT_THAT(0.0, match::within_ulps(-0.0, 0)); },
        [] {
            // Infinity takes the place right after the largest finite double, so the two are 1 ULP
            // apart.
            TARNWICK_ASSERT_THAT(std::numeric_limits<double>::max(), match::within_ulps(INF_D, 1));
        },
        [&] {
            TARNWICK_ASSERT_THAT(
                name, match::all_of(match::starts_with("cell"), match::not_(match::is_empty())));
        },
        [&] {
            // The first part fails and the second matches: "cell-a9b4" has 9 characters. One
            // matching part is enough.
            TARNWICK_ASSERT_THAT(name, match::any_of(match::contains("tree"), match::size_is(9)));
        },
    });
}

// A null C string is no text: no text matcher matches it.
TEST(ThatAssertion, MatchesNoTextInANullCString) {
    // Both matchers would match an empty string, so these cases show that null is kept apart from
    // "". The value is printed as nullptr without quotes.
    const char* const null_text = nullptr;
    expect_messages({
        {[&] { TARNWICK_ASSERT_THAT(null_text, match::contains("")); },
         that_text("nullptr", "contains \"\"")},
        {[&] { TARNWICK_ASSERT_THAT(null_text, match::is_empty()); },
         that_text("nullptr", "is empty")},
    });
}

// A matcher argument out of its range fails the check naming the argument, whether or not the
// value would have matched, and wherever the matcher sits in a compound one.
TEST(ThatAssertion, RefusesAMatcherArgumentOutOfRange) {
    // In most cases the value would have matched with a valid argument, for example 1.0 near 1.0,
    // so the failure comes from the argument alone. NaN is refused as a fraction because it lies
    // in no range.
    expect_messages({
        {[] { TARNWICK_ASSERT_THAT(1.0, match::near(1.0, -0.5)); },
         "invalid tolerance -0.5: it must be a number of at least 0"},
        {[] { TARNWICK_ASSERT_THAT(1.0, match::within_rel(1.0, 1.5)); },
         "invalid fraction 1.5: it must be a number from 0 to 1"},
        {[] { TARNWICK_ASSERT_THAT(1.0, match::within_rel(1.0, NAN_D)); },
         "invalid fraction NaN: it must be a number from 0 to 1"},
        {[] { TARNWICK_ASSERT_THAT(1.0f, match::within_ulps(1.0f, -2)); },
         "invalid ULP count -2: it must be at least 0"},
        {[] { TARNWICK_ASSERT_THAT(std::string("ab"), match::size_is(-1)); },
         "invalid size -1: it must be at least 0"},
        {[] {
             // The first part already matches, 2.0 being within 1.0 of itself, and yet the bad
             // tolerance inside not_ is found. Arguments are therefore checked throughout the
             // compound, even in parts that could not change the result.
             TARNWICK_ASSERT_THAT(
                 2.0, match::any_of(match::near(2.0, 1.0), match::not_(match::near(2.0, -1.0))));
         },
         "invalid tolerance -1.0: it must be a number of at least 0"},
    });
}

// A matcher of one's own: a type with matches() and describe(), and an explain() if it likes.
struct IsEven {
    // Takes an int, so it is the value's type that decides which assertions can use this matcher.
    bool matches(int value) const { return value % 2 == 0; }
    void describe(std::string& out) const { out += "is even"; }
    // Appends to out and must not clear it: inside all_of the text already holds the name of the
    // failing part. For 7 it adds "its remainder is 1".
    void explain(std::string& out, int value) const {
        out += "its remainder is ";
        tarnwick::runner::render_to(out, value % 2);
    }
};

// Has no explain(), so a failure ends with the expected line and shows no why.
struct IsPositive {
    bool matches(double value) const { return value > 0; }
    void describe(std::string& out) const { out += "is positive"; }
};

TEST(ThatAssertion, TakesAMatcherOfItsOwn) {
    // The third case mixes an own matcher with a built-in one: 3 is near 3, so IsEven is the part
    // reported, with its explanation passed on.
    expect_messages({
        {[] { TARNWICK_ASSERT_THAT(7, IsEven{}); },
         that_text("7", "is even", "its remainder is 1")},
        {[] { TARNWICK_ASSERT_THAT(-1.5, IsPositive{}); }, that_text("-1.5", "is positive")},
        {[] { TARNWICK_ASSERT_THAT(3, match::all_of(IsEven{}, match::near(3, 1))); },
         that_text("3", "is even and is within 1 of 3",
                   "the part that fails: is even; its remainder is 1")},
    });
    expect_holding({
        [] { TARNWICK_ASSERT_THAT(4, IsEven{}); },
        [] { TARNWICK_ASSERT_THAT(5, match::not_(IsEven{})); },
    });
}

// The claim is the expression as written, then "throws" and the type as written. It ends before
// the why line, which a case adds itself when its matcher explains.
std::string throws_text(const char* claim, const char* thrown, const char* expected,
                        const char* context = "") {
    return std::string("assertion `") + claim + " with a matching message` failed" + context +
           "\n  thrown: " + thrown + "\nexpected: " + expected;
}

// Throws for a negative cell and gives any other one back, so one function serves both the cases
// with an exception and those without. bake(-2) has a message of 32 characters, a number the size
// case below relies on.
int bake(int cell) {
    if (cell < 0) {
        throw std::out_of_range("cell " + std::to_string(cell) + " is outside the landblock");
    }
    return cell;
}

// A pattern that does not compile fails the check with the pattern and the regular expression
// library's error, wherever the matcher is used.
TEST(ThatAssertion, RefusesARegularExpressionThatDoesNotCompile) {
    // not_ is among the uses because a pattern that cannot be compiled must not count as one that
    // does not match, or the negation would hold.
    const std::function<void()> statements[] = {
        [] { TARNWICK_ASSERT_THAT("(a", match::matches_regex("(a")); },
        [] { TARNWICK_ASSERT_THAT("(a", match::not_(match::matches_regex("(a"))); },
        [] {
            // bake(-2) throws the type asked for, so the message does get as far as the matcher.
            TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-2), match::matches_regex("(a"));
        },
    };
    const std::string heading = "invalid regular expression \"(a\": ";
    for (const auto& statement : statements) {
        const std::optional<Raised> raised = raised_by(statement);
        ASSERT_TRUE(raised);
        EXPECT_TRUE(raised->message.starts_with(heading)) << raised->message;
        // The library's wording is left open, but there must be some after the heading, and it
        // must stay on one line.
        EXPECT_GT(raised->message.size(), heading.size()) << raised->message;
        EXPECT_EQ(raised->message.find('\n'), std::string::npos) << raised->message;
    }
}

TEST(ThrowsWithAssertion, FailsWithWhatWasThrownAndWhatWasExpected) {
    // Type and message must both fit. The invalid_argument case fails although its message
    // contains "outside", since std::out_of_range is a sibling and not a derived class. A thrown
    // int has no message to match, so its type alone is shown and "42" does not match.
    expect_messages({
        {[] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(3), "outside"); },
         throws_text("bake(3) throws std::out_of_range", "nothing", "contains \"outside\"")},
        {[] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-2), "inside"); },
         throws_text("bake(-2) throws std::out_of_range",
                     "std::out_of_range(\"cell -2 is outside the landblock\")",
                     "contains \"inside\"")},
        {[] {
             TARNWICK_ASSERT_THROWS_WITH(std::invalid_argument, bake(-2), "outside", "cell ", -2);
         },
         throws_text("bake(-2) throws std::invalid_argument",
                     "std::out_of_range(\"cell -2 is outside the landblock\")",
                     "contains \"outside\"", ": cell -2")},
        {[] { TARNWICK_ASSERT_THROWS_WITH(std::exception, throw 42, "42"); },
         throws_text("throw 42 throws std::exception", "int", "contains \"42\"")},
        {[] {
             // std::logic_error is a base of std::out_of_range, so the type fits and it is the
             // matcher that fails.
             TARNWICK_ASSERT_THROWS_WITH(
                 std::logic_error, bake(-2),
                 match::all_of(match::starts_with("cell"), match::size_is(5u)));
         },
         throws_text("bake(-2) throws std::logic_error",
                     "std::out_of_range(\"cell -2 is outside the landblock\")",
                     "starts with \"cell\" and has size 5") +
             "\n     why: the part that fails: has size 5; its size is 32"},
    });
}

TEST(ThrowsWithAssertion, HoldsForAMatchingMessage) {
    // A base class is enough as the type, and a std::string works in place of a literal. The
    // pattern ends in ".*" because matches_regex must cover the whole message.
    expect_holding({
        [] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-1), "outside"); },
        [] { TARNWICK_ASSERT_THROWS_WITH(std::logic_error, bake(-1), std::string("cell -1")); },
        [] {
            TARNWICK_ASSERT_THROWS_WITH(std::exception, bake(-7),
                                        match::matches_regex("cell -[0-9]+ is .*"));
        },
    });
}

// A failure inside the expression is that failure, reported once at its own position.
TEST(ThrowsWithAssertion, LetsAFailureRaisedInsideItsExpressionThrough) {
    const auto fails = [] {
        // Raises before the return is reached; the return gives the lambda a value, like any other
        // expression handed to the macro.
        TARNWICK_ASSERT_EQ(1, 2);
        return 0;
    };
    // Names the line of the assertion inside the lambda, three above this one. A line added
    // between the two breaks the position check.
    constexpr std::uint32_t INNER_LINE = __LINE__ - 3;
    const std::optional<Raised> raised =
        raised_by([&] { TARNWICK_ASSERT_THROWS_WITH(std::exception, fails(), "x"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->message, "assertion `left == right` failed\n  left: 1\n right: 2");
    EXPECT_EQ(raised->where.line, INNER_LINE);
    // One notice: the outer macro passes the failure on without reporting it again, though it was
    // asked for the widest standard exception type.
    EXPECT_EQ(raised->notices, 1);
}

// Each EXPECT form writes the notice its assertion would, with the same message, and lets the
// check go on.
TEST(ExpectForms, ReportTheAssertionsMessageAndGoOn) {
    const std::vector<int> cells{1, 2, 3};
    // Both lambdas of a pair must hold the same arguments, since the assertion's message is what
    // the expectation's is compared with.
    const struct {
        std::function<void()> expectation;
        std::function<void()> assertion;
    } cases[] = {
        {[] { TARNWICK_EXPECT_NEAR(1.0, 1.5, 0.25, "cell ", 2); },
         [] { TARNWICK_ASSERT_NEAR(1.0, 1.5, 0.25, "cell ", 2); }},
        {[] { TARNWICK_EXPECT_NEAR(1, 1, -1); }, [] { TARNWICK_ASSERT_NEAR(1, 1, -1); }},
        {[&] { TARNWICK_EXPECT_THAT(cells, match::elements_are(1, 5, 3)); },
         [&] { TARNWICK_ASSERT_THAT(cells, match::elements_are(1, 5, 3)); }},
        {[] { TARNWICK_EXPECT_THAT(1.0, match::within_rel(1.0, -1.0)); },
         [] { TARNWICK_ASSERT_THAT(1.0, match::within_rel(1.0, -1.0)); }},
        {[] { TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, bake(1), "outside"); },
         [] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(1), "outside"); }},
        {[] { TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, bake(-1), "inside"); },
         [] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-1), "inside"); }},
        {[] { TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, throw 1, "x"); },
         [] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, throw 1, "x"); }},
        {[] { TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, bake(-1), match::size_is(-1)); },
         [] { TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-1), match::size_is(-1)); }},
    };
    for (const auto& c : cases) {
        // Run before the reporter below is set, so that its notice is not counted among the
        // expectation's.
        const std::optional<Raised> asserted = raised_by(c.assertion);
        ASSERT_TRUE(asserted);
        // Shared, because the reporter is handed over as a callable of its own and has to write
        // into the object that is read here afterwards.
        auto seen = std::make_shared<Raised>();
        tarnwick::runner::set_failure_reporter([seen](const tarnwick::runner::FailureInfo& info) {
            seen->message = info.payload.text.value_or("<no text>");
            ++seen->notices;
        });
        bool went_on = false;
        // call_catching gives back what escaped the lambda. An empty payload and went_on set to
        // true show together that the expectation reported its failure without leaving the check.
        const auto payload = tarnwick::runner::call_catching([&] {
            c.expectation();
            went_on = true;
        });
        (void)tarnwick::runner::take_failure_reporter();
        EXPECT_FALSE(payload) << asserted->message;
        EXPECT_TRUE(went_on) << asserted->message;
        EXPECT_EQ(seen->notices, 1) << asserted->message;
        EXPECT_EQ(seen->message, asserted->message);
    }
}

// Each reports the position of its macro's name.
TEST(MatchAssertionPosition, IsTheMacroName) {
    // clang-format off
    const std::function<void()> statements[] = {
        [] { TARNWICK_ASSERT_NEAR(1, 3, 1); },
        [] {   TARNWICK_ASSERT_THAT(1, match::near(3, 1)); },
        [] {
            // The macro call spreads over three lines, so a position taken from its end would show
            // here as a wrong line.
            TARNWICK_ASSERT_THROWS_WITH(
                std::exception,
                0, "x");
        },
    };
    // Eight lines up is the first statement of the list. Adding or removing a line between the
    // two, or letting the formatter join the spread call, breaks the numbers below.
    constexpr std::uint32_t FIRST_LINE = __LINE__ - 8;
    // clang-format on
    const struct {
        // Columns count from 1. Eight spaces and "[] { " put the first macro at 14, two more
        // spaces put the second at 16, and twelve spaces put the third at 13, three lines below
        // the first.
        std::uint32_t line;
        std::uint32_t column;
    } expected[] = {{FIRST_LINE, 14}, {FIRST_LINE + 1, 16}, {FIRST_LINE + 3, 13}};
    for (std::size_t i = 0; i < std::size(statements); ++i) {
        const std::optional<Raised> raised = raised_by(statements[i]);
        ASSERT_TRUE(raised);
        // Compares the characters of the path and not the pointers. The path is expected relative
        // to the root of the source tree.
        EXPECT_STREQ(raised->where.file, "runner/tests/match_test.cpp");
        EXPECT_EQ(raised->where.line, expected[i].line) << "statement " << i;
        EXPECT_EQ(raised->where.column, expected[i].column) << "statement " << i;
    }
}

}  // namespace
