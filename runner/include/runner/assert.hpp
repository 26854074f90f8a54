#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/failure.hpp"
#include "runner/render.hpp"

#if !defined(__clang__)
#include <source_location>
#endif

// Assertions for checks. A failed assertion raises a failure carrying its message and the
// position of the assertion statement, and unwinds out of the check.
//
//   RUNNER_ASSERT(condition, "assertion failed: ...");  // the message is the fixed text
//   RUNNER_ASSERT_EQ(left, right);  // left == right, else both operands rendered
//   RUNNER_ASSERT_NE(left, right);  // left != right, else both operands rendered
//
// The three are object-like macros naming a callable that already holds the position; the
// parenthesised operands that follow are an ordinary call. That keeps the position at the
// macro's name, the first character of the statement, under both compilers: clang places a
// function-like macro's expansion at its closing parenthesis. It also lets operands contain
// unparenthesised commas, as braced initialisers do.

// The position of the macro's name. Keep every capture of a position behind this one helper:
// GCC 12 offers std::source_location but no __builtin_COLUMN(), while clang 14 with this
// standard library has __builtin_COLUMN() but cannot compile std::source_location. __FILE__ is
// used on both, since the build maps it relative to the repository root.
#if defined(__clang__)
#define RUNNER_HERE (::runner::SourceLocation{__FILE__, __builtin_LINE(), __builtin_COLUMN()})
#else
#define RUNNER_HERE (::runner::detail::location_at(__FILE__, std::source_location::current()))
#endif

// clang-format off
#define RUNNER_ASSERT ::runner::detail::ConditionAssertion{RUNNER_HERE}
#define RUNNER_ASSERT_EQ ::runner::detail::ComparisonAssertion{RUNNER_HERE, ::runner::Comparison::Equal}
#define RUNNER_ASSERT_NE ::runner::detail::ComparisonAssertion{RUNNER_HERE, ::runner::Comparison::NotEqual}
// clang-format on

namespace runner {

enum class Comparison { Equal, NotEqual };

// The message of a failed equality or inequality assertion, from the operands' renderings:
// "assertion `left == right` failed\n  left: L\n right: R" (or "!="), with no final line break.
// The labels are padded so that the colons after "left" and "right" line up.
inline std::string comparison_message(Comparison op, std::string_view left,
                                      std::string_view right) {
    std::string message = "assertion `left ";
    message += op == Comparison::Equal ? "==" : "!=";
    message += " right` failed\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

template <class L, class R>
std::string comparison_message_for(Comparison op, const L& left, const R& right) {
    return comparison_message(op, render(left), render(right));
}

namespace detail {

#if !defined(__clang__)
constexpr SourceLocation location_at(const char* file, std::source_location where) {
    return SourceLocation{file, where.line(), where.column()};
}
#endif

// The failure path stays out of line, so that a passing assertion costs one test and a branch.
[[noreturn]] void fail_condition(std::string_view text, SourceLocation where);
[[noreturn]] void fail_comparison(std::string message, SourceLocation where);

template <class L, class R>
[[noreturn, gnu::noinline, gnu::cold]] void fail_comparison_of(Comparison op, const L& left,
                                                               const R& right,
                                                               SourceLocation where) {
    fail_comparison(comparison_message_for(op, left, right), where);
}

struct ConditionAssertion {
    SourceLocation where;

    void operator()(bool holds, std::string_view text) const {
        if (!holds) [[unlikely]] {
            fail_condition(text, where);
        }
    }
};

struct ComparisonAssertion {
    SourceLocation where;
    Comparison op;

    template <class L, class R>
    void operator()(const L& left, const R& right) const {
        const bool holds = op == Comparison::Equal ? static_cast<bool>(left == right)
                                                   : static_cast<bool>(left != right);
        if (!holds) [[unlikely]] {
            fail_comparison_of(op, left, right, where);
        }
    }
};

}  // namespace detail

}  // namespace runner
