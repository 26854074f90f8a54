/*
 * Pins down the text and the source position that a failing runner assertion reports, and the
 * conditions under which an assertion raises nothing. The first two tests call the message
 * builders directly, once with operands already rendered and once with typed values. The later
 * tests wrap assertions in closures and pass them to raised_by, which returns an empty optional
 * when nothing was raised and otherwise a Raised with the message, the position and a count of
 * notices. Several expected values come from __LINE__ or from exact columns, so moving or
 * reformatting statements here changes what the tests must expect.
 */
#include "tarnwick/runner/assert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure/catch.hpp"
#include "failure/reporter.hpp"
#include "support/library_texts.hpp"
#include "support/raised.hpp"

namespace {

using tarnwick::runner::Comparison;
using tarnwick::runner::comparison_message;
using tarnwick::runner::comparison_message_for;

using test_support::Raised;
using test_support::raised_by;

// The operands arrive as finished text, so the quotes around "a" come from the caller and not from
// the builder. Two spaces before left and one before right put both colons in the same column.
TEST(ComparisonMessage, ThreeLinesWithAlignedLabelsAndNoFinalBreak) {
    EXPECT_EQ(comparison_message(Comparison::Equal, "5", "2131657273"),
              "assertion `left == right` failed\n  left: 5\n right: 2131657273");
    EXPECT_EQ(comparison_message(Comparison::NotEqual, "\"a\"", "\"a\""),
              "assertion `left != right` failed\n  left: \"a\"\n right: \"a\"");
    // The optional fourth argument is the context. It follows "failed" after a colon and a space;
    // without it the first line ends at "failed" with no colon.
    EXPECT_EQ(comparison_message(Comparison::GreaterEqual, "1", "2", "cell 3"),
              "assertion `left >= right` failed: cell 3\n  left: 1\n right: 2");
}

// The builder renders the typed operands itself: 0x7F0E8239 must come out in decimal as
// 2131657273, the text that the test above passes in by hand.
TEST(ComparisonMessage, RendersBothOperandsByTheirType) {
    // The noise check's scene hash, had it come out as 5.
    EXPECT_EQ(
        comparison_message_for(Comparison::Equal, std::uint32_t{5}, std::uint32_t{0x7F0E8239}),
        "assertion `left == right` failed\n  left: 5\n right: 2131657273");
    EXPECT_EQ(comparison_message_for(Comparison::Equal, std::uint64_t{8}, std::uint64_t{9}),
              "assertion `left == right` failed\n  left: 8\n right: 9");
    // A floating-point value that is whole keeps a decimal place, so 24.0f is shown as 24.0 and
    // not as 24.
    EXPECT_EQ(comparison_message_for(Comparison::Equal, 24.5f, 24.0f),
              "assertion `left == right` failed\n  left: 24.5\n right: 24.0");
    // A scale of exactly 2^-32 against the constant's true value.
    EXPECT_EQ(comparison_message_for(Comparison::Equal, 2.3283064365386963e-10, 2.3283064e-10),
              "assertion `left == right` failed\n  left: 2.3283064365386963e-10\n"
              " right: 2.3283064e-10");
    // Texts keep their quotes; the inequality form shows both operands even when equal.
    const std::string id = "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc";
    EXPECT_EQ(comparison_message_for(Comparison::NotEqual, id, id),
              "assertion `left != right` failed\n"
              "  left: \"landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc\"\n"
              " right: \"landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc\"");
    // A std::string and a string literal are quoted and escaped alike: the tab becomes a backslash
    // and a t, and the inner quote gets a backslash.
    EXPECT_EQ(comparison_message_for(Comparison::Equal, std::string("A\tB"), "a\"b"),
              "assertion `left == right` failed\n  left: \"A\\tB\"\n right: \"a\\\"b\"");
}

// Every assertion that does not hold, with the message it raises; each on a line of its own,
// which is the line the failure reports.
TEST(FailedAssertion, RaisesItsMessageAtItsLine) {
    // The assertion sits in a std::function so that building the table raises nothing; it fails
    // only when raised_by runs it.
    struct Case {
        std::function<void()> statement;
        // Taken from __LINE__ next to the macro, so the two must stay on one source line. The
        // runtime_error entry is wrapped: its __LINE__ stands one line below the macro, hence the
        // minus 1.
        std::uint32_t line;
        std::string message;
    };
    // The size is 0, so the condition entry fails on its first half. The half with x still appears
    // in the message, because the whole expression is quoted as written.
    const std::vector<int> empty;
    const int x = 3;
    // The throw entries cover three reports: nothing thrown, a standard exception shown with its
    // type and text, and a thrown int, for which only the type is shown. The text of empty.at(0)
    // differs between standard libraries, so vector_at_message supplies it.
    const Case cases[] = {
        {[] { TARNWICK_ASSERT_EQ(5u, 7u); }, __LINE__,
         "assertion `left == right` failed\n  left: 5\n right: 7"},
        {[] { TARNWICK_ASSERT_NE(-1, -1); }, __LINE__,
         "assertion `left != right` failed\n  left: -1\n right: -1"},
        {[] { TARNWICK_ASSERT_LT(2, 2); }, __LINE__,
         "assertion `left < right` failed\n  left: 2\n right: 2"},
        {[] { TARNWICK_ASSERT_LE(2.5, 2.0); }, __LINE__,
         "assertion `left <= right` failed\n  left: 2.5\n right: 2.0"},
        {[] { TARNWICK_ASSERT_GT(std::string("a"), "b"); }, __LINE__,
         "assertion `left > right` failed\n  left: \"a\"\n right: \"b\""},
        {[] { TARNWICK_ASSERT_GE(std::size_t{1}, 2); }, __LINE__,
         "assertion `left >= right` failed\n  left: 1\n right: 2"},
        {[&] { TARNWICK_ASSERT(empty.size() == 1 && x > 0); }, __LINE__,
         "assertion failed: empty.size() == 1 && x > 0"},
        {[] { TARNWICK_ASSERT(false, "assertion failed: a.intersects(&a)"); }, __LINE__,
         "assertion failed: a.intersects(&a)"},
        {[&] { TARNWICK_ASSERT_THROWS(std::out_of_range, empty.size()); }, __LINE__,
         "assertion `empty.size() throws std::out_of_range` failed\n  thrown: nothing"},
        {[&] { TARNWICK_ASSERT_THROWS(std::out_of_range, throw std::runtime_error("boom")); },
         __LINE__ - 1,
         "assertion `throw std::runtime_error(\"boom\") throws std::out_of_range` failed\n"
         "  thrown: std::runtime_error(\"boom\")"},
        {[] { TARNWICK_ASSERT_THROWS(std::exception, throw 42); }, __LINE__,
         "assertion `throw 42 throws std::exception` failed\n  thrown: int"},
        {[&] { TARNWICK_ASSERT_NO_THROW(empty.at(0)); }, __LINE__,
         "assertion `empty.at(0) does not throw` failed\n  thrown: std::out_of_range(\"" +
             test_support::vector_at_message(0, 0) + "\")"},
    };
    for (const Case& c : cases) {
        const std::optional<Raised> raised = raised_by(c.statement);
        // Ends the test before the lines below dereference an empty optional.
        ASSERT_TRUE(raised) << c.message;
        EXPECT_EQ(raised->message, c.message);
        EXPECT_STREQ(raised->where.file, "runner/tests/assert_test.cpp");
        EXPECT_EQ(raised->where.line, c.line) << c.message;
        // A count of 2 would mean that one failure was announced twice.
        EXPECT_EQ(raised->notices, 1);
    }
}

// The context pieces: texts as they are, other values rendered, after "failed: " or, for a
// condition, as the whole message.
TEST(FailedAssertion, CarriesItsContext) {
    const int cell = -3;
    // The pieces join without separators of their own, so the first entry reads "cell -3 of a,
    // 'c', true": strings go in bare, while the char is rendered with its quotes. In the condition
    // entry -3 > 0 is false, and the context takes the place of the usual "assertion failed:"
    // text.
    const struct {
        std::function<void()> statement;
        const char* message;
    } cases[] = {
        {[&] {
             TARNWICK_ASSERT_EQ(1, 2, "cell ", cell, " of ", std::string("a"), ", ", 'c', ", ",
                                true);
         },
         "assertion `left == right` failed: cell -3 of a, 'c', true\n  left: 1\n right: 2"},
        {[&] { TARNWICK_ASSERT_LT(2, 1, "cell ", cell); },
         "assertion `left < right` failed: cell -3\n  left: 2\n right: 1"},
        {[&] { TARNWICK_ASSERT(cell > 0, "cell ", cell, " is not positive"); },
         "cell -3 is not positive"},
        {[&] { TARNWICK_ASSERT_THROWS(std::logic_error, cell + 1, "baking cell ", cell); },
         "assertion `cell + 1 throws std::logic_error` failed: baking cell -3\n  thrown: nothing"},
        {[&] { TARNWICK_ASSERT_NO_THROW(throw std::logic_error("no"), "cell ", cell); },
         "assertion `throw std::logic_error(\"no\") does not throw` failed: cell -3\n"
         "  thrown: std::logic_error(\"no\")"},
    };
    for (const auto& c : cases) {
        const std::optional<Raised> raised = raised_by(c.statement);
        ASSERT_TRUE(raised) << c.message;
        EXPECT_EQ(raised->message, c.message);
    }
}

TEST(HoldingAssertion, RaisesNothing) {
    const std::vector<int> three{1, 2, 3};
    const std::string text = "abc";
    // Points into text's own buffer and so has another address than the literal "abc"; the
    // equality below can hold only if the characters are compared.
    const char* const same_text = text.c_str();
    // The built-in operators would give other answers here: in -1 < 0u the -1 converts to the
    // largest unsigned value, which makes the comparison false, and 2^63 > -1 fails in the same
    // way.
    const std::function<void()> holding[] = {
        // Integers compare by value across signedness.
        [&] { TARNWICK_ASSERT_EQ(three.size(), 3); },
        [] { TARNWICK_ASSERT_LT(-1, 0u); },
        [] { TARNWICK_ASSERT_GT(std::uint64_t{1} << 63, -1); },
        // C strings compare as texts; a null one by its address.
        [&] { TARNWICK_ASSERT_EQ(same_text, "abc"); },
        [] { TARNWICK_ASSERT_NE(static_cast<const char*>(nullptr), ""); },
        [] { TARNWICK_ASSERT_LE(1.0, 1.0); },
        [] { TARNWICK_ASSERT_GE(2.0f, 1.0f); },
        [&] {
            // The extra parentheses are needed because braces do not stop the preprocessor from
            // splitting macro arguments at commas.
            TARNWICK_ASSERT_EQ(three, (std::vector<int>{1, 2, 3}));
        },
        [&] { TARNWICK_ASSERT(!three.empty()); },
        [&] { TARNWICK_ASSERT_THROWS(std::out_of_range, three.at(3)); },
        // A derived exception is one of the base type.
        [&] { TARNWICK_ASSERT_THROWS(std::logic_error, three.at(3)); },
        [&] { TARNWICK_ASSERT_NO_THROW(three.at(2)); },
    };
    for (const auto& statement : holding) {
        const std::optional<Raised> raised = raised_by(statement);
        // The message is streamed only when the expectation fails, which is when raised holds a
        // value, so an empty optional is not dereferenced.
        EXPECT_FALSE(raised) << raised->message;
    }
}

// An assertion that fails inside the expression of a throw assertion is that failure: it is
// reported once, with its own message and position, not as what the expression threw.
TEST(ThrowAssertion, LetsAFailureRaisedInsideItsExpressionThrough) {
    // Returns an int so that the call can stand as an expression in both macros; the return is not
    // reached, since 1 == 2 fails first.
    const auto fails = [] {
        TARNWICK_ASSERT_EQ(1, 2);
        return 0;
    };
    // Three lines up is the assertion inside the lambda. A line added between them must be added
    // to the 3 as well.
    constexpr std::uint32_t INNER_LINE = __LINE__ - 3;
    for (const auto& statement : std::vector<std::function<void()>>{
             [&] { TARNWICK_ASSERT_THROWS(std::exception, fails()); },
             [&] { TARNWICK_ASSERT_NO_THROW(fails()); },
         }) {
        const std::optional<Raised> raised = raised_by(statement);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->message, "assertion `left == right` failed\n  left: 1\n right: 2");
        EXPECT_EQ(raised->where.line, INNER_LINE);
        EXPECT_EQ(raised->notices, 1);
    }
}

// The position is that of the first character of the assertion, the macro's name, on this
// file's path as the build records it, however the statement is laid out.
TEST(AssertionPosition, IsTheMacroNameWhereverTheStatementSits) {
    const tarnwick::runner::SourceLocation here = TARNWICK_HERE;
    constexpr std::uint32_t HERE_LINE = __LINE__ - 1;
    EXPECT_STREQ(here.file, "runner/tests/assert_test.cpp");
    EXPECT_EQ(here.line, HERE_LINE);
    // Columns count from 1: four spaces and 46 more characters come before the macro name, which
    // puts its first letter in column 51.
    EXPECT_EQ(here.column, 51u);

    // clang-format off
    const std::function<void()> statements[] = {
        [] { TARNWICK_ASSERT_EQ(1, 2); },
        [] {
                // The call ends on the next line, but the position must be that of the name: 16
                // spaces in, so column 17.
                TARNWICK_ASSERT_GE(1,
                                 2);
        },
        [] { TARNWICK_ASSERT(1 > 2); },
        [] {
          TARNWICK_ASSERT_THROWS(
              std::exception,
              0);
        },
        [] {  TARNWICK_ASSERT_NO_THROW(throw 1); },
    };
    // The first statement stands 13 lines above. The expected rows count from it, so a line added
    // to the table shifts this number and the offsets of the statements after it.
    constexpr std::uint32_t FIRST_LINE = __LINE__ - 13;
    // clang-format on
    const struct {
        std::uint32_t line;
        std::uint32_t column;
    } expected[] = {{FIRST_LINE, 14},
                    {FIRST_LINE + 2, 17},
                    {FIRST_LINE + 5, 14},
                    {FIRST_LINE + 7, 11},
                    {FIRST_LINE + 11, 15}};
    // The two arrays are matched by index, so a new statement needs its expected row at the same
    // place.
    for (std::size_t i = 0; i < std::size(statements); ++i) {
        const std::optional<Raised> raised = raised_by(statements[i]);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->where.line, expected[i].line) << "statement " << i;
        EXPECT_EQ(raised->where.column, expected[i].column) << "statement " << i;
    }
}

}  // namespace
