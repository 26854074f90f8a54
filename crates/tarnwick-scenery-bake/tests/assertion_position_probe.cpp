// Compiled, never run: pins the source position that the assertion macros capture, so that a
// compiler which places a macro's position differently fails the build of this probe. Built by
// each compiler the project uses; clang and GCC capture positions by different means.
#include <string_view>

#include "runner/assert.hpp"

constexpr runner::SourceLocation HERE = RUNNER_HERE;
static_assert(HERE.line == 8 && HERE.column == 41);
static_assert(std::string_view(HERE.file) ==
              "crates/tarnwick-scenery-bake/tests/assertion_position_probe.cpp");

// As the checks write them: the statement indented by four spaces, so column 5.
// clang-format off
struct Statements {
    static constexpr auto EQ =
    RUNNER_ASSERT_EQ;
    static constexpr auto NE =
    RUNNER_ASSERT_NE;
    static constexpr auto CONDITION =
    RUNNER_ASSERT;
};
// clang-format on
static_assert(Statements::EQ.where.line == 17 && Statements::EQ.where.column == 5);
static_assert(Statements::NE.where.line == 19 && Statements::NE.where.column == 5);
static_assert(Statements::CONDITION.where.line == 21 && Statements::CONDITION.where.column == 5);
