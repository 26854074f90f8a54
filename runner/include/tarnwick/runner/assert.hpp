#pragma once

// Assertions and expectations for checks. A failed assertion raises a failure carrying its
// message and the position of the assertion (the first character of its macro name), and unwinds
// out of the check; the steps after it do not run. Each assertion has an expectation,
// TARNWICK_EXPECT...: the same operands, the same message and notice, but the check goes on, and
// is judged when it ends by its first failed expectation (failure.hpp).
//
//   TARNWICK_ASSERT(condition);            // "assertion failed: condition", as written
//   TARNWICK_ASSERT_EQ(left, right);       // left == right, else both operands rendered
//   TARNWICK_ASSERT_NE(left, right);       // left != right
//   TARNWICK_ASSERT_LT(left, right);       // left < right
//   TARNWICK_ASSERT_LE(left, right);       // left <= right
//   TARNWICK_ASSERT_GT(left, right);       // left > right
//   TARNWICK_ASSERT_GE(left, right);       // left >= right
//   TARNWICK_ASSERT_THROWS(Type, expression);   // evaluating it throws a Type (or one derived)
//   TARNWICK_ASSERT_NO_THROW(expression);       // evaluating it throws nothing
//   TARNWICK_EXPECT(condition); TARNWICK_EXPECT_EQ(left, right); ... TARNWICK_EXPECT_NO_THROW(e);
//
// TARNWICK_SKIP(pieces...) ends the check at once as ignored, with the pieces joined as a
// context is as its reason ("no GPU on this machine"); expectations that failed before it still
// fail the check.
//
// Every assertion takes an optional context after its own arguments: one or more pieces, texts
// written as they are and other values rendered (render.hpp), joined without separators.
//
//   TARNWICK_ASSERT_EQ(hash, 7u, "cell ", x, ",", y);
//     assertion `left == right` failed: cell 3,-1
//       left: 5
//      right: 7
//
// The context follows "failed: " on the first line; for TARNWICK_ASSERT, whose message has no
// operands to show, the context is the whole message instead of "assertion failed: condition".
//
// The comparisons render both operands (render.hpp) and compare:
// - two integers (not bool, not characters) by value, also across signedness, so that
//   TARNWICK_ASSERT_EQ(v.size(), 3) holds for a three-element vector;
// - two C strings (char pointers or arrays) as texts, not as addresses;
// - everything else with the operator as the operands define it.
//
// Operands may contain commas inside braces, as in TARNWICK_ASSERT_EQ(box, Box{0, 0, 1, 1}). The
// condition of TARNWICK_ASSERT, the type and the expression of the throw assertions need
// parentheses around a comma that no other bracket encloses.

#include <bit>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/render.hpp"

// clang-format off
#define TARNWICK_ASSERT ::tarnwick::runner::detail::ConditionAssertion{TARNWICK_HERE} TARNWICK_DETAIL_WRITTEN
#define TARNWICK_ASSERT_EQ ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Equal>{TARNWICK_HERE}
#define TARNWICK_ASSERT_NE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::NotEqual>{TARNWICK_HERE}
#define TARNWICK_ASSERT_LT ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Less>{TARNWICK_HERE}
#define TARNWICK_ASSERT_LE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::LessEqual>{TARNWICK_HERE}
#define TARNWICK_ASSERT_GT ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Greater>{TARNWICK_HERE}
#define TARNWICK_ASSERT_GE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::GreaterEqual>{TARNWICK_HERE}
#define TARNWICK_ASSERT_THROWS ::tarnwick::runner::detail::ThrowAssertion{TARNWICK_HERE} TARNWICK_DETAIL_THROWS
#define TARNWICK_ASSERT_NO_THROW ::tarnwick::runner::detail::ThrowAssertion{TARNWICK_HERE} TARNWICK_DETAIL_NO_THROW

#define TARNWICK_EXPECT ::tarnwick::runner::detail::ConditionAssertion{TARNWICK_HERE_GOING_ON} TARNWICK_DETAIL_WRITTEN
#define TARNWICK_EXPECT_EQ ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Equal>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_NE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::NotEqual>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_LT ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Less>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_LE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::LessEqual>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_GT ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::Greater>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_GE ::tarnwick::runner::detail::ComparisonAssertion<::tarnwick::runner::Comparison::GreaterEqual>{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_THROWS ::tarnwick::runner::detail::ThrowAssertion{TARNWICK_HERE_GOING_ON} TARNWICK_DETAIL_THROWS
#define TARNWICK_EXPECT_NO_THROW ::tarnwick::runner::detail::ThrowAssertion{TARNWICK_HERE_GOING_ON} TARNWICK_DETAIL_NO_THROW

#define TARNWICK_SKIP ::tarnwick::runner::detail::SkipStep{TARNWICK_HERE}
// clang-format on

// The assertions are object-like macros naming a callable that already holds the position, so
// that the position is the macro's name under both compilers (see TARNWICK_HERE). Those that need
// their arguments' text continue into one of these, which the arguments in parentheses invoke.
#define TARNWICK_DETAIL_WRITTEN(...) (#__VA_ARGS__, __VA_ARGS__)
#define TARNWICK_DETAIL_THROWS(type, expression, ...)                        \
    .expect_throw<type>([&] { static_cast<void>(expression); }, #expression, \
                        #type __VA_OPT__(, ) __VA_ARGS__)
#define TARNWICK_DETAIL_NO_THROW(expression, ...) \
    .expect_no_throw([&] { static_cast<void>(expression); }, #expression __VA_OPT__(, ) __VA_ARGS__)

namespace tarnwick::runner {

enum class Comparison { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// The operator as the message writes it: "==", "!=", "<", "<=", ">" or ">=".
constexpr std::string_view operator_text(Comparison op) {
    constexpr std::string_view TEXTS[] = {"==", "!=", "<", "<=", ">", ">="};
    return TEXTS[static_cast<int>(op)];
}

// The message of a failed comparison, from the operands' renderings:
// "assertion `left OP right` failed\n  left: L\n right: R", with no final line break; with a
// context, the first line ends in "failed: CONTEXT". The labels are padded so that the colons
// after "left" and "right" line up.
std::string comparison_message(Comparison op, std::string_view left, std::string_view right,
                               std::string_view context = {});

// The context pieces of an assertion joined: texts as they are, other values rendered.
template <class... Pieces>
std::string context_text(const Pieces&... pieces) {
    std::string out;
    [[maybe_unused]] const auto append = [&out](const auto& piece) {
        if constexpr (std::is_convertible_v<decltype(piece), std::string_view>) {
            out += std::string_view(piece);
        } else {
            render_to(out, piece);
        }
    };
    (append(pieces), ...);
    return out;
}

template <class L, class R, class... Pieces>
std::string comparison_message_for(Comparison op, const L& left, const R& right,
                                   const Pieces&... context) {
    return comparison_message(op, render(left), render(right), context_text(context...));
}

namespace detail {

// The failure path stays out of line, so that a passing assertion costs one test and a branch.
// `composed` tells a message assembled from parts from a fixed text. Returns for an expectation.
void fail_assertion(std::string message, StepSite site, bool composed);
// Called from a handler of the exception the expression threw: adds what was thrown to the
// heading and fails. The runner's own failures and thread cancellation pass through unchanged.
void fail_with_thrown(std::string heading, StepSite site);

template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !CharacterType<T>;

template <class T>
concept CText = std::same_as < std::decay_t<T>,
char* > || std::same_as<std::decay_t<T>, const char*>;

// Compares as the assertion promises: integers by value, C strings as texts (a null one by its
// address), the rest by the operands' own operator.
template <Comparison Op, class L, class R>
bool compare(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        if constexpr (Op == Comparison::Equal) {
            return std::cmp_equal(left, right);
        } else if constexpr (Op == Comparison::NotEqual) {
            return std::cmp_not_equal(left, right);
        } else if constexpr (Op == Comparison::Less) {
            return std::cmp_less(left, right);
        } else if constexpr (Op == Comparison::LessEqual) {
            return std::cmp_less_equal(left, right);
        } else if constexpr (Op == Comparison::Greater) {
            return std::cmp_greater(left, right);
        } else {
            return std::cmp_greater_equal(left, right);
        }
    } else if constexpr (CText<L> && CText<R>) {
        const char* const l = left;
        const char* const r = right;
        if (l == nullptr || r == nullptr) {
            return compare<Op>(std::bit_cast<std::uintptr_t>(l), std::bit_cast<std::uintptr_t>(r));
        }
        return compare<Op>(std::string_view(l), std::string_view(r));
    } else if constexpr (Op == Comparison::Equal) {
        return static_cast<bool>(left == right);
    } else if constexpr (Op == Comparison::NotEqual) {
        return static_cast<bool>(left != right);
    } else if constexpr (Op == Comparison::Less) {
        return static_cast<bool>(left < right);
    } else if constexpr (Op == Comparison::LessEqual) {
        return static_cast<bool>(left <= right);
    } else if constexpr (Op == Comparison::Greater) {
        return static_cast<bool>(left > right);
    } else {
        return static_cast<bool>(left >= right);
    }
}

template <Comparison Op, class L, class R>
concept ComparableBy = requires(const L& left, const R& right) {
    compare<Op>(left, right);
};

// A matcher of another library that TARNWICK_ASSERT_THAT accepts as it accepts the runner's own:
// a specialization for it sets APPLIES and says how it matches, describes and explains
// (tarnwick/runner/gmock.hpp has the one for GoogleMock's matchers).
template <class Matcher, class Value>
struct ForeignMatcher {
    static constexpr bool APPLIES = false;
};

// A matcher of the runner's own kind describes itself; what it matches, only its matches()
// knows.
template <class M>
concept DescribedMatcher = requires(const M& matcher, std::string& out) {
    matcher.describe(out);
};

template <class M, class Value>
concept MatcherOperand = DescribedMatcher<M> || ForeignMatcher<M, Value>::APPLIES;

template <class... Pieces>
inline constexpr bool CONTEXT_RENDERS = ((std::is_convertible_v<const Pieces&, std::string_view> ||
                                          Renderable<Pieces>)&&...);

template <Comparison Op, class L, class R, class... Pieces>
[[gnu::noinline, gnu::cold]] void fail_comparison(const L& left, const R& right, StepSite site,
                                                  const Pieces&... context) {
    fail_assertion(comparison_message_for(Op, left, right, context...), site, true);
}

template <class... Pieces>
[[gnu::noinline, gnu::cold]] void fail_condition(std::string_view written, StepSite site,
                                                 const Pieces&... context) {
    if constexpr (sizeof...(Pieces) == 0) {
        fail_assertion("assertion failed: " + std::string(written), site, false);
    } else {
        fail_assertion(context_text(context...), site, false);
    }
}

struct ConditionAssertion {
    StepSite site;

    // `written` is the condition as the check writes it (with the context, when there is one).
    template <class Condition, class... Pieces>
    void operator()(std::string_view written, const Condition& holds,
                    const Pieces&... context) const {
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        if constexpr (CONTEXT_RENDERS<Pieces...>) {
            if (!static_cast<bool>(holds)) [[unlikely]] {
                fail_condition(written, site, context...);
            }
        }
    }
};

template <Comparison Op>
struct ComparisonAssertion {
    static constexpr Comparison op = Op;
    StepSite site;

    template <class L, class R, class... Pieces>
    void operator()(const L& left, const R& right, const Pieces&... context) const {
        // A matcher among the operands is a slip for THAT, which the other errors would hide.
        constexpr bool MATCHER = MatcherOperand<L, R> || MatcherOperand<R, L>;
        static_assert(!MATCHER || Op != Comparison::Equal,
                      "runner: TARNWICK_ASSERT_EQ and TARNWICK_EXPECT_EQ compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, matcher)");
        static_assert(!MATCHER || Op != Comparison::NotEqual,
                      "runner: TARNWICK_ASSERT_NE and TARNWICK_EXPECT_NE compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, "
                      "match::not_(matcher))");
        static_assert(!MATCHER || Op != Comparison::Less,
                      "runner: TARNWICK_ASSERT_LT and TARNWICK_EXPECT_LT compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, matcher)");
        static_assert(!MATCHER || Op != Comparison::LessEqual,
                      "runner: TARNWICK_ASSERT_LE and TARNWICK_EXPECT_LE compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, matcher)");
        static_assert(!MATCHER || Op != Comparison::Greater,
                      "runner: TARNWICK_ASSERT_GT and TARNWICK_EXPECT_GT compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, matcher)");
        static_assert(!MATCHER || Op != Comparison::GreaterEqual,
                      "runner: TARNWICK_ASSERT_GE and TARNWICK_EXPECT_GE compare two values, and "
                      "one operand is a matcher: write TARNWICK_ASSERT_THAT(value, matcher)");
        static_assert(MATCHER || (Renderable<L> && Renderable<R>),
                      "runner: an operand of this comparison has no diagnostic rendering; give "
                      "its type a render_value function or the record form (see "
                      "tarnwick/runner/render.hpp)");
        static_assert(MATCHER || ComparableBy<Op, L, R>,
                      "runner: the operands cannot be compared with this assertion's operator");
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        if constexpr (!MATCHER && Renderable<L> && Renderable<R> && ComparableBy<Op, L, R> &&
                      CONTEXT_RENDERS<Pieces...>) {
            if (!compare<Op>(left, right)) [[unlikely]] {
                fail_comparison<Op>(left, right, site, context...);
            }
        }
    }
};

struct ThrowAssertion {
    StepSite site;

    template <class Expected, class Evaluate, class... Pieces>
    void expect_throw(Evaluate evaluate, std::string_view expression, std::string_view type,
                      const Pieces&... context) const {
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        try {
            evaluate();
        } catch (const Expected&) {
            return;
        } catch (...) {
            fail_with_thrown(heading(expression, " throws ", type, context...), site);
            return;
        }
        fail_assertion(heading(expression, " throws ", type, context...) + "\n  thrown: nothing",
                       site, true);
    }

    template <class Evaluate, class... Pieces>
    void expect_no_throw(Evaluate evaluate, std::string_view expression,
                         const Pieces&... context) const {
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        try {
            evaluate();
        } catch (...) {
            fail_with_thrown(heading(expression, " does not throw", "", context...), site);
        }
    }

  private:
    // "assertion `EXPRESSION CLAIM` failed", and ": CONTEXT" when there is one.
    template <class... Pieces>
    static std::string heading(std::string_view expression, std::string_view claim,
                               std::string_view type, const Pieces&... context) {
        std::string text = "assertion `";
        text += expression;
        text += claim;
        text += type;
        text += "` failed";
        if constexpr (sizeof...(Pieces) > 0) {
            text += ": ";
            text += context_text(context...);
        }
        return text;
    }
};

struct SkipStep {
    SourceLocation where;

    template <class... Pieces>
    [[noreturn]] void operator()(const Pieces&... reason) const {
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "TARNWICK_SKIP: a piece of the reason has no diagnostic rendering; give its "
                      "type a render_value function, the record form or an operator<< (see "
                      "tarnwick/runner/render.hpp)");
        if constexpr (CONTEXT_RENDERS<Pieces...>) {
            skip_check(context_text(reason...), where);
        } else {
            __builtin_unreachable();  // the build stopped at the assertion above
        }
    }
};

}  // namespace detail

}  // namespace tarnwick::runner
