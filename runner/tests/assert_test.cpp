#include "runner/assert.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using runner::Comparison;
using runner::comparison_message;
using runner::comparison_message_for;

TEST(ComparisonMessage, ThreeLinesWithAlignedLabelsAndNoFinalBreak) {
    EXPECT_EQ(comparison_message(Comparison::Equal, "5", "2131657273"),
              "assertion `left == right` failed\n  left: 5\n right: 2131657273");
    EXPECT_EQ(comparison_message(Comparison::NotEqual, "\"a\"", "\"a\""),
              "assertion `left != right` failed\n  left: \"a\"\n right: \"a\"");
}

TEST(ComparisonMessage, RendersBothOperandsByTheirType) {
    // The noise check's scene hash, had it come out as 5.
    EXPECT_EQ(
        comparison_message_for(Comparison::Equal, std::uint32_t{5}, std::uint32_t{0x7F0E8239}),
        "assertion `left == right` failed\n  left: 5\n right: 2131657273");
    EXPECT_EQ(comparison_message_for(Comparison::Equal, std::uint64_t{8}, std::uint64_t{9}),
              "assertion `left == right` failed\n  left: 8\n right: 9");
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
    EXPECT_EQ(comparison_message_for(Comparison::Equal, std::string("A\tB"), "a\"b"),
              "assertion `left == right` failed\n  left: \"A\\tB\"\n right: \"a\\\"b\"");
}

// The position is that of the first character of the assertion, the macro's name, on this
// file's path as the build records it.
TEST(AssertionPosition, IsTheMacroNameWhereverTheStatementSits) {
    const runner::SourceLocation here = RUNNER_HERE;
    constexpr std::uint32_t HERE_LINE = __LINE__ - 1;
    EXPECT_STREQ(here.file, "runner/tests/assert_test.cpp");
    EXPECT_EQ(here.line, HERE_LINE);
    EXPECT_EQ(here.column, 41u);

    const auto eq = RUNNER_ASSERT_EQ;
    constexpr std::uint32_t EQ_LINE = __LINE__ - 1;
    EXPECT_EQ(eq.where.line, EQ_LINE);
    EXPECT_EQ(eq.where.column, 21u);
    EXPECT_EQ(eq.op, Comparison::Equal);

    // clang-format off
        const auto ne =
            RUNNER_ASSERT_NE;
    constexpr std::uint32_t NE_LINE = __LINE__ - 1;
    const auto condition = RUNNER_ASSERT;
    // clang-format on
    EXPECT_EQ(ne.where.line, NE_LINE);
    EXPECT_EQ(ne.where.column, 13u);
    EXPECT_EQ(ne.op, Comparison::NotEqual);
    EXPECT_EQ(condition.where.line, NE_LINE + 2);
    EXPECT_EQ(condition.where.column, 28u);
}

}  // namespace
