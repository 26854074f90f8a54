#pragma once

// Approximate comparisons of numbers, matchers, and the message of a thrown exception.
//
//   TARNWICK_ASSERT_NEAR(left, right, tolerance);   // |left - right| <= tolerance
//   TARNWICK_ASSERT_THAT(value, matcher);           // the matcher matches the value
//   TARNWICK_ASSERT_THROWS_WITH(Type, expression, text_or_matcher);
//                                // throws a Type whose what() contains the text, or matches
//
// Like every assertion, each takes an optional context after its own arguments, and a failed one
// ends the check; its expectation (TARNWICK_EXPECT_NEAR, _THAT, _THROWS_WITH) writes the same
// notice and lets the check go on:
//
//   TARNWICK_ASSERT_NEAR(height, 12.5, 0.01, "cell ", x);
//     assertion `|left - right| <= tolerance` failed: cell 3
//           left: 12.53
//          right: 12.5
//      tolerance: 0.01
//     difference: 0.02999999999999936
//
//   TARNWICK_ASSERT_THAT(name, match::starts_with("landblock-"));
//     assertion `value matches` failed
//        value: "cell-a9b4"
//     expected: starts with "landblock-"
//
// NEAR takes integers, float and double. Two integers are compared exactly and their difference
// shown as an integer; two floats in float; any other mix in double. A NaN is near nothing; two
// equal infinities are near each other. A tolerance that is negative or NaN fails the check with
// "invalid tolerance {tolerance}: it must be a number of at least 0".
//
// The matchers are in namespace tarnwick::runner::match (see there). A matcher of one's own is a
// type with
//
//   bool matches(const T& value) const;              // may be a template
//   void describe(std::string& out) const;            // appends a short phrase: "is even"
//   void explain(std::string& out, const T& value) const;   // optional: why it did not match
//
// and with tarnwick/runner/gmock.hpp included, GoogleMock's matchers serve as well.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/render.hpp"

// clang-format off
#define TARNWICK_ASSERT_NEAR ::tarnwick::runner::detail::NearAssertion{TARNWICK_HERE}
#define TARNWICK_ASSERT_THAT ::tarnwick::runner::detail::ThatAssertion{TARNWICK_HERE}
#define TARNWICK_ASSERT_THROWS_WITH ::tarnwick::runner::detail::ThrowsWithAssertion{TARNWICK_HERE} TARNWICK_DETAIL_THROWS_WITH

#define TARNWICK_EXPECT_NEAR ::tarnwick::runner::detail::NearAssertion{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_THAT ::tarnwick::runner::detail::ThatAssertion{TARNWICK_HERE_GOING_ON}
#define TARNWICK_EXPECT_THROWS_WITH ::tarnwick::runner::detail::ThrowsWithAssertion{TARNWICK_HERE_GOING_ON} TARNWICK_DETAIL_THROWS_WITH
// clang-format on
#define TARNWICK_DETAIL_THROWS_WITH(type, expression, ...) \
    .expect<type>([&] { static_cast<void>(expression); }, #expression, #type, __VA_ARGS__)

namespace tarnwick::runner {

namespace detail {

// The failure messages, assembled out of line from the parts' renderings.
std::string near_message(std::string_view left, std::string_view right, std::string_view tolerance,
                         std::string_view difference, std::string_view context);
std::string invalid_argument_message(std::string_view argument, std::string_view rendered,
                                     std::string_view rule);
std::string that_message(std::string_view value, std::string_view description, std::string_view why,
                         std::string_view context);
// Called from a handler: what the exception being handled is, as the throw assertions show it
// (a standard exception's type and what(), another's type). A failure of the runner's own, or a
// thread's cancellation, is thrown on instead.
std::string thrown_text();

inline constexpr std::string_view TOLERANCE_RULE = "it must be a number of at least 0";

template <class T>
concept NearOperand = PlainInteger<T> || std::same_as<T, float> || std::same_as<T, double>;

template <class T>
concept FloatOperand = std::same_as<T, float> || std::same_as<T, double>;

// Two integers differ by up to 2^64 + 2^63, which only 128 bits hold.
__extension__ using WideUnsigned = unsigned __int128;
__extension__ using WideSigned = __int128;

void render_wide(std::string& out, WideUnsigned value);

template <class L, class R>
using NearDifference = std::conditional_t<
    PlainInteger<L> && PlainInteger<R>, WideUnsigned,
    std::conditional_t<std::same_as<L, float> && std::same_as<R, float>, float, double>>;

template <class T>
constexpr bool tolerance_valid(const T& tolerance) {
    if constexpr (PlainInteger<T>) {
        return std::cmp_greater_equal(tolerance, 0);
    } else {
        return tolerance >= 0;  // false for NaN
    }
}

template <class L, class R>
constexpr NearDifference<L, R> difference_of(const L& left, const R& right) {
    using D = NearDifference<L, R>;
    if constexpr (std::same_as<D, WideUnsigned>) {
        const WideSigned l = left;
        const WideSigned r = right;
        return l < r ? static_cast<D>(r - l) : static_cast<D>(l - r);
    } else {
        const D l = static_cast<D>(left);
        const D r = static_cast<D>(right);
        if (l == r) {
            return D{0};  // also two equal infinities
        }
        return l > r ? l - r : r - l;  // NaN when either is NaN
    }
}

template <class D, class T>
constexpr bool within(const D& difference, const T& tolerance) {
    if constexpr (std::same_as<D, WideUnsigned>) {
        if constexpr (PlainInteger<T>) {
            return difference <= static_cast<WideUnsigned>(tolerance);
        } else {
            // Past 2^66 every difference of two 64-bit integers is within.
            return tolerance >= T(0x1p66) || difference <= static_cast<WideUnsigned>(tolerance);
        }
    } else {
        return static_cast<double>(difference) <= static_cast<double>(tolerance);
    }
}

// Whether |left - right| <= tolerance; false for a tolerance that is not valid.
template <class L, class R, class T>
constexpr bool near_holds(const L& left, const R& right, const T& tolerance) {
    return tolerance_valid(tolerance) && within(difference_of(left, right), tolerance);
}

template <class D>
void render_difference(std::string& out, const D& difference) {
    if constexpr (std::same_as<D, WideUnsigned>) {
        render_wide(out, difference);
    } else {
        render_to(out, difference);
    }
}

template <class T>
std::string invalid_tolerance(const T& tolerance) {
    return invalid_argument_message("tolerance", render(tolerance), TOLERANCE_RULE);
}

template <class L, class R, class T, class... Pieces>
[[gnu::noinline, gnu::cold]] void fail_near(const L& left, const R& right, const T& tolerance,
                                            StepSite site, const Pieces&... context) {
    if (!tolerance_valid(tolerance)) {
        fail_assertion(invalid_tolerance(tolerance), site, true);
        return;
    }
    std::string difference;
    render_difference(difference, difference_of(left, right));
    fail_assertion(near_message(render(left), render(right), render(tolerance), difference,
                                context_text(context...)),
                   site, true);
}

struct NearAssertion {
    StepSite site;

    template <class L, class R, class T, class... Pieces>
    void operator()(const L& left, const R& right, const T& tolerance,
                    const Pieces&... context) const {
        static_assert(NearOperand<L> && NearOperand<R> && NearOperand<T>,
                      "runner: TARNWICK_ASSERT_NEAR and TARNWICK_EXPECT_NEAR compare numbers: "
                      "both operands and the tolerance must be integers, float or double; "
                      "compare other values with TARNWICK_ASSERT_EQ or TARNWICK_ASSERT_THAT");
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        if constexpr (NearOperand<L> && NearOperand<R> && NearOperand<T> &&
                      CONTEXT_RENDERS<Pieces...>) {
            if (!near_holds(left, right, tolerance)) [[unlikely]] {
                fail_near(left, right, tolerance, site, context...);
            }
        }
    }
};

// What a matcher of the runner's own kind can do; the foreign ones say it through their
// ForeignMatcher specialization.
template <class M, class V>
concept NativeMatcherFor = DescribedMatcher<M> && requires(const M& matcher, const V& value) {
    { matcher.matches(value) } -> std::convertible_to<bool>;
};

template <class M, class V>
concept MatcherFor = NativeMatcherFor<M, V> || ForeignMatcher<M, V>::APPLIES;

template <class M, class V>
bool matcher_matches(const M& matcher, const V& value) {
    if constexpr (NativeMatcherFor<M, V>) {
        return static_cast<bool>(matcher.matches(value));
    } else {
        return ForeignMatcher<M, V>::matches(matcher, value);
    }
}

// A compound matcher describes a foreign part only for the value type it is matched against.
template <class V, class M>
void matcher_describe(const M& matcher, std::string& out) {
    if constexpr (requires { matcher.template describe_for<V>(out); }) {
        matcher.template describe_for<V>(out);
    } else if constexpr (DescribedMatcher<M>) {
        matcher.describe(out);
    } else {
        ForeignMatcher<M, V>::describe(matcher, out);
    }
}

template <class M, class V>
void matcher_explain(const M& matcher, const V& value, std::string& out) {
    if constexpr (NativeMatcherFor<M, V>) {
        if constexpr (requires { matcher.explain(out, value); }) {
            matcher.explain(out, value);
        }
    } else {
        ForeignMatcher<M, V>::explain(matcher, value, out);
    }
}

// The built-in matchers that take an argument with a range of its own check it at every match:
// a bad one fails the check with a message that names it, whatever the value.
template <class M>
bool arguments_valid(const M& matcher) {
    if constexpr (requires { matcher.arguments_valid(); }) {
        return matcher.arguments_valid();
    } else {
        return true;
    }
}

// Appends the message of the first argument that is not valid.
template <class M>
void describe_invalid(const M& matcher, std::string& out) {
    if constexpr (requires { matcher.describe_invalid(out); }) {
        matcher.describe_invalid(out);
    }
}

// A small matcher goes to the failure path in registers: by reference it would be stored on the
// stack at every passing assertion, for a path that does not run.
template <class M>
using MatcherArgument =
    std::conditional_t<std::is_trivially_copyable_v<M> && sizeof(M) <= 2 * sizeof(void*), M,
                       const M&>;

template <class V, class M, class... Pieces>
[[gnu::noinline, gnu::cold]] void fail_that(const V& value, MatcherArgument<M> matcher,
                                            StepSite site, const Pieces&... context) {
    if (!arguments_valid(matcher)) {
        std::string message;
        describe_invalid(matcher, message);
        fail_assertion(std::move(message), site, true);
        return;
    }
    std::string description;
    matcher_describe<V>(matcher, description);
    std::string why;
    matcher_explain(matcher, value, why);
    fail_assertion(that_message(render(value), description, why, context_text(context...)), site,
                   true);
}

struct ThatAssertion {
    StepSite site;

    template <class V, class M, class... Pieces>
    void operator()(const V& value, const M& matcher, const Pieces&... context) const {
        static_assert(Renderable<V>,
                      "runner: the value of TARNWICK_ASSERT_THAT or TARNWICK_EXPECT_THAT has no "
                      "diagnostic rendering; give its type a render_value function or the "
                      "record form (see tarnwick/runner/render.hpp)");
        static_assert(!Renderable<V> || MatcherFor<M, V>,
                      "runner: the second argument of TARNWICK_ASSERT_THAT or "
                      "TARNWICK_EXPECT_THAT is no matcher of the value's type: give a matcher "
                      "whose matches() takes that type (see tarnwick/runner/match.hpp)");
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        if constexpr (Renderable<V> && MatcherFor<M, V> && CONTEXT_RENDERS<Pieces...>) {
            if (!arguments_valid(matcher) || !matcher_matches(matcher, value)) [[unlikely]] {
                fail_that<V, M>(value, matcher, site, context...);
            }
        }
    }
};

template <class V>
concept TextValue = std::is_convertible_v<const V&, std::string_view>;

// A null C string is no text: it matches no text matcher.
template <class V>
constexpr bool null_text(const V& value) {
    if constexpr (std::is_pointer_v<V>) {
        return value == nullptr;
    } else {
        return false;
    }
}

enum class TextClaim { Contains, StartsWith, EndsWith };

// A compiled regular expression, kept out of this header: compiled once when the matcher is
// made, so that a pattern that does not compile is known before any value is matched.
class Pattern {
  public:
    explicit Pattern(std::string_view source);
    Pattern(Pattern&& other) noexcept;
    Pattern& operator=(Pattern&&) = delete;
    ~Pattern();

    [[nodiscard]] bool compiled() const { return compiled_ != nullptr; }
    // Whether the whole text matches; false also when the match could not be run, which
    // run_error() then says.
    [[nodiscard]] bool matches(std::string_view text) const;
    [[nodiscard]] std::string_view source() const { return source_; }
    [[nodiscard]] std::string_view error() const { return error_; }
    [[nodiscard]] std::string_view run_error() const { return run_error_; }

  private:
    struct Compiled;
    std::string source_;
    Compiled* compiled_ = nullptr;
    std::string error_;
    mutable std::string run_error_;
};

// What a matcher's maker returns after its static assertion has refused its arguments: a matcher
// of anything, so that the refusal is the build's one error.
struct RefusedMatcher {
    template <class V>
    bool matches(const V&) const {
        return false;
    }
    void describe(std::string&) const {}
};

// A value or a matcher as a matcher keeps it: by value, a C string as its pointer.
template <class T>
using Held = std::decay_t<T>;

}  // namespace detail

// The matchers of TARNWICK_ASSERT_THAT and TARNWICK_EXPECT_THAT. Each describes itself in a short
// phrase that names its argument as failure messages render it: contains("cell") is
// `contains "cell"`. A text given to a matcher as a literal, a view or a named string is kept as
// a view, so such a matcher must not outlive it; a temporary std::string is kept by value.
namespace match {

template <detail::TextClaim Claim, class Text>
class TextMatcher {
  public:
    explicit TextMatcher(Text text) : text_(std::move(text)) {}

    template <detail::TextValue V>
    bool matches(const V& value) const {
        if (detail::null_text(value)) {
            return false;
        }
        const std::string_view text(value);
        const std::string_view part(text_);
        if constexpr (Claim == detail::TextClaim::Contains) {
            return text.find(part) != std::string_view::npos;
        } else if constexpr (Claim == detail::TextClaim::StartsWith) {
            return text.starts_with(part);
        } else {
            return text.ends_with(part);
        }
    }

    void describe(std::string& out) const {
        constexpr std::string_view VERBS[] = {"contains ", "starts with ", "ends with "};
        out += VERBS[static_cast<int>(Claim)];
        render_text(out, text_);
    }

  private:
    Text text_;
};

// Texts are kept as views unless handed over as a temporary std::string.
template <detail::TextClaim Claim, class T>
auto text_matcher(T&& text) {
    if constexpr (std::same_as<T, std::string>) {
        return TextMatcher<Claim, std::string>(std::forward<T>(text));
    } else {
        static_assert(detail::TextValue<T>,
                      "runner: match::contains, starts_with and ends_with take a text");
        if constexpr (detail::TextValue<T>) {
            return TextMatcher<Claim, std::string_view>(std::string_view(text));
        } else {
            return detail::RefusedMatcher{};
        }
    }
}

// A text that contains `text`, that starts with it, that ends with it.
template <class T>
auto contains(T&& text) {
    return text_matcher<detail::TextClaim::Contains>(std::forward<T>(text));
}
template <class T>
auto starts_with(T&& text) {
    return text_matcher<detail::TextClaim::StartsWith>(std::forward<T>(text));
}
template <class T>
auto ends_with(T&& text) {
    return text_matcher<detail::TextClaim::EndsWith>(std::forward<T>(text));
}

class RegexMatcher {
  public:
    explicit RegexMatcher(std::string_view pattern) : pattern_(pattern) {}

    template <detail::TextValue V>
    bool matches(const V& value) const {
        return !detail::null_text(value) && pattern_.matches(std::string_view(value));
    }
    void describe(std::string& out) const {
        out += "matches the regular expression ";
        render_text(out, pattern_.source());
    }
    template <class V>
    void explain(std::string& out, const V&) const {
        if (!pattern_.run_error().empty()) {
            out += "the regular expression could not be run: ";
            out += pattern_.run_error();
        }
    }
    bool arguments_valid() const { return pattern_.compiled(); }
    void describe_invalid(std::string& out) const {
        out += "invalid regular expression ";
        render_text(out, pattern_.source());
        out += ": ";
        out += pattern_.error();
    }

  private:
    detail::Pattern pattern_;
};

// The whole text matches `pattern`, an ECMAScript regular expression (std::regex). A pattern that
// does not compile fails the check with the pattern and the error.
inline RegexMatcher matches_regex(std::string_view pattern) {
    return RegexMatcher(pattern);
}

class EmptyMatcher {
  public:
    template <class V>
    requires detail::TextValue<V> || requires(const V& value) {
        value.empty();
    } || detail::SizedRange<V> || detail::InputRange<V>
    bool matches(const V& value) const {
        if constexpr (detail::TextValue<V>) {
            return !detail::null_text(value) && std::string_view(value).empty();
        } else if constexpr (requires { value.empty(); }) {
            return static_cast<bool>(value.empty());
        } else if constexpr (detail::SizedRange<V>) {
            return detail::range_size(value) == 0;
        } else {
            return !(detail::range_begin(value) != detail::range_end(value));
        }
    }
    void describe(std::string& out) const { out += "is empty"; }
};

// A text or a range with no element.
inline EmptyMatcher is_empty() {
    return {};
}

template <class N>
class SizeMatcher {
  public:
    explicit SizeMatcher(N size) : size_(size) {}

    template <class V>
    requires detail::SizedRange<V>
    bool matches(const V& value) const { return std::cmp_equal(detail::range_size(value), size_); }
    void describe(std::string& out) const {
        out += "has size ";
        render_to(out, size_);
    }
    template <class V>
    void explain(std::string& out, const V& value) const {
        out += "its size is ";
        render_to(out, detail::range_size(value));
    }
    bool arguments_valid() const { return std::cmp_greater_equal(size_, 0); }
    void describe_invalid(std::string& out) const {
        out += detail::invalid_argument_message("size", render(size_), "it must be at least 0");
    }

  private:
    N size_;
};

// A range (or text) of `size` elements.
template <detail::PlainInteger N>
SizeMatcher<N> size_is(N size) {
    return SizeMatcher<N>(size);
}

template <class E>
class ElementMatcher {
  public:
    explicit ElementMatcher(E element) : element_(std::move(element)) {}

    template <detail::InputRange V>
    requires detail::ComparableBy<Comparison::Equal, detail::RangeValue<V>, E>
    bool matches(const V& value) const {
        for (const auto& element : value) {
            if (detail::compare<Comparison::Equal>(element, element_)) {
                return true;
            }
        }
        return false;
    }
    void describe(std::string& out) const {
        out += "contains the element ";
        render_to(out, element_);
    }

  private:
    E element_;
};

// A range with an element equal to `element`, compared as TARNWICK_ASSERT_EQ compares.
template <class E>
auto contains_element(E&& element) {
    static_assert(Renderable<E>,
                  "runner: the element given to match::contains_element has no "
                  "diagnostic rendering (see tarnwick/runner/render.hpp)");
    if constexpr (Renderable<E>) {
        return ElementMatcher<detail::Held<E>>(std::forward<E>(element));
    } else {
        return detail::RefusedMatcher{};
    }
}

template <class... E>
class ElementsMatcher {
  public:
    explicit ElementsMatcher(std::tuple<E...> elements) : elements_(std::move(elements)) {}

    template <detail::InputRange V>
    requires(detail::ComparableBy<Comparison::Equal, detail::RangeValue<V>, E>&&...) bool matches(
        const V& value) const {
        return first_difference(value, nullptr) == NONE;
    }
    void describe(std::string& out) const {
        out += "has elements [";
        std::apply(
            [&](const auto&... element) {
                [[maybe_unused]] std::size_t i = 0;
                ((out += i++ == 0 ? "" : ", ", render_to(out, element)), ...);
            },
            elements_);
        out += ']';
    }
    template <class V>
    void explain(std::string& out, const V& value) const {
        first_difference(value, &out);
    }

  private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // The index of the first element that differs, counted from 0 (NONE when none does); with
    // `why`, says how it differs.
    template <class V>
    std::size_t first_difference(const V& value, std::string* why) const {
        auto it = detail::range_begin(value);
        const auto end = detail::range_end(value);
        std::size_t index = 0;
        std::size_t found = NONE;
        const auto step = [&](const auto& expected) {
            if (found != NONE) {
                return;
            }
            if (it == end) {
                found = index;
                if (why != nullptr) {
                    *why += "element " + std::to_string(index) + " is missing: the value has " +
                            std::to_string(index) + " elements, not " +
                            std::to_string(sizeof...(E));
                }
                return;
            }
            if (!detail::compare<Comparison::Equal>(*it, expected)) {
                found = index;
                if (why != nullptr) {
                    *why += "element " + std::to_string(index) + " is ";
                    render_to(*why, *it);
                    *why += ", not ";
                    render_to(*why, expected);
                }
                return;
            }
            ++it;
            ++index;
        };
        std::apply([&](const auto&... expected) { (step(expected), ...); }, elements_);
        if (found == NONE && it != end) {
            found = index;
            if (why != nullptr) {
                *why += "element " + std::to_string(index) + " is ";
                render_to(*why, *it);
                *why += ", past the last one expected";
            }
        }
        return found;
    }

    std::tuple<E...> elements_;
};

// A range whose elements are equal to `elements`, in order, and no more.
template <class... E>
auto elements_are(E&&... elements) {
    static_assert((Renderable<E> && ...),
                  "runner: an element given to match::elements_are has no diagnostic rendering "
                  "(see tarnwick/runner/render.hpp)");
    if constexpr ((Renderable<E> && ...)) {
        return ElementsMatcher<detail::Held<E>...>(
            std::tuple<detail::Held<E>...>(std::forward<E>(elements)...));
    } else {
        return detail::RefusedMatcher{};
    }
}

template <class V, class T>
class NearMatcher {
  public:
    NearMatcher(V value, T tolerance) : value_(value), tolerance_(tolerance) {}

    template <detail::NearOperand X>
    bool matches(const X& x) const {
        return detail::within(detail::difference_of(x, value_), tolerance_);
    }
    void describe(std::string& out) const {
        out += "is within ";
        render_to(out, tolerance_);
        out += " of ";
        render_to(out, value_);
    }
    template <class X>
    void explain(std::string& out, const X& x) const {
        out += "the difference is ";
        detail::render_difference(out, detail::difference_of(x, value_));
    }
    bool arguments_valid() const { return detail::tolerance_valid(tolerance_); }
    void describe_invalid(std::string& out) const { out += detail::invalid_tolerance(tolerance_); }

  private:
    V value_;
    T tolerance_;
};

// A number whose difference from `value` is at most `tolerance`, as TARNWICK_ASSERT_NEAR
// compares.
template <class V, class T>
auto near(V value, T tolerance) {
    static_assert(detail::NearOperand<V> && detail::NearOperand<T>,
                  "runner: match::near takes numbers: a value and a tolerance that are integers, "
                  "float or double");
    if constexpr (detail::NearOperand<V> && detail::NearOperand<T>) {
        return NearMatcher<V, T>(value, tolerance);
    } else {
        return detail::RefusedMatcher{};
    }
}

template <class F>
class RelativeMatcher {
  public:
    RelativeMatcher(F value, double fraction) : value_(value), fraction_(fraction) {}

    template <std::same_as<F> X>
    bool matches(const X& x) const {
        // An infinite value allows any difference but only its own infinity is near it.
        return x == value_ || (difference(x) <= allowed() && __builtin_isfinite(value_));
    }
    void describe(std::string& out) const {
        out += "is within a fraction ";
        render_to(out, fraction_);
        out += " of ";
        render_to(out, value_);
    }
    template <class X>
    void explain(std::string& out, const X& x) const {
        out += "the difference is ";
        render_to(out, difference(x));
        out += ", more than ";
        render_to(out, allowed());
    }
    bool arguments_valid() const { return fraction_ >= 0 && fraction_ <= 1; }
    void describe_invalid(std::string& out) const {
        out += detail::invalid_argument_message("fraction", render(fraction_),
                                                "it must be a number from 0 to 1");
    }

  private:
    double difference(F x) const {
        const double d = static_cast<double>(x) - static_cast<double>(value_);
        return d < 0 ? -d : d;
    }
    double allowed() const {
        const double v = static_cast<double>(value_);
        return fraction_ * (v < 0 ? -v : v);
    }

    F value_;
    double fraction_;
};

// A number whose difference from `value` is at most `fraction` (from 0 to 1) of |value|: 0.01 is
// 1 %. Both in the value's type, float or double; a NaN is within nothing.
template <class F>
auto within_rel(F value, double fraction) {
    static_assert(detail::FloatOperand<F>,
                  "runner: match::within_rel compares float or double values; for integers, use "
                  "match::near or TARNWICK_ASSERT_NEAR");
    if constexpr (detail::FloatOperand<F>) {
        return RelativeMatcher<F>(value, fraction);
    } else {
        return detail::RefusedMatcher{};
    }
}

template <class F, class N>
class UlpsMatcher {
  public:
    UlpsMatcher(F value, N ulps) : value_(value), ulps_(ulps) {}

    template <std::same_as<F> X>
    bool matches(const X& x) const {
        return !__builtin_isnan(x) && !__builtin_isnan(value_) &&
               std::cmp_less_equal(distance(x), ulps_);
    }
    void describe(std::string& out) const {
        out += "is within ";
        render_to(out, ulps_);
        out += std::cmp_equal(ulps_, 1) ? " ULP of " : " ULPs of ";
        render_to(out, value_);
    }
    template <class X>
    void explain(std::string& out, const X& x) const {
        if (!__builtin_isnan(x) && !__builtin_isnan(value_)) {
            out += "it is ";
            render_unsigned(out, distance(x));
            out += " ULPs away";
        }
    }
    bool arguments_valid() const { return std::cmp_greater_equal(ulps_, 0); }
    void describe_invalid(std::string& out) const {
        out +=
            detail::invalid_argument_message("ULP count", render(ulps_), "it must be at least 0");
    }

  private:
    using Bits = std::conditional_t<std::same_as<F, float>, std::uint32_t, std::uint64_t>;

    // The floats in order as unsigned integers: -0.0 and 0.0 meet, and neighbours are 1 apart.
    static std::uint64_t ordered(F x) {
        constexpr Bits SIGN = Bits{1} << (sizeof(Bits) * 8 - 1);
        const Bits bits = std::bit_cast<Bits>(x);
        const std::uint64_t magnitude = bits & ~SIGN;
        constexpr std::uint64_t ZERO = std::uint64_t{1} << 63;
        return (bits & SIGN) != 0 ? ZERO - magnitude : ZERO + magnitude;
    }
    std::uint64_t distance(F x) const {
        const std::uint64_t a = ordered(x);
        const std::uint64_t b = ordered(value_);
        return a < b ? b - a : a - b;
    }

    F value_;
    N ulps_;
};

// A number at most `ulps` representable values away from `value`, both float or both double.
template <class F, detail::PlainInteger N>
auto within_ulps(F value, N ulps) {
    static_assert(detail::FloatOperand<F>,
                  "runner: match::within_ulps counts the float or double values between two "
                  "numbers; give it a float or a double (for integers, use match::near)");
    if constexpr (detail::FloatOperand<F>) {
        return UlpsMatcher<F, N>(value, ulps);
    } else {
        return detail::RefusedMatcher{};
    }
}

}  // namespace match

namespace detail {

template <class M>
inline constexpr bool COMPOUND = false;

// A compound matcher's description, with a compound part in parentheses.
template <class V, class M>
void describe_part(const M& matcher, std::string& out) {
    if constexpr (COMPOUND<M>) {
        out += '(';
        detail::matcher_describe<V>(matcher, out);
        out += ')';
    } else {
        detail::matcher_describe<V>(matcher, out);
    }
}

template <class... M>
bool all_valid(const std::tuple<M...>& parts) {
    return std::apply([](const auto&... m) { return (detail::arguments_valid(m) && ...); }, parts);
}

template <class... M>
void describe_first_invalid(const std::tuple<M...>& parts, std::string& out) {
    std::apply(
        [&](const auto&... m) {
            bool done = false;
            ((done = done ||
                     (!detail::arguments_valid(m) && (detail::describe_invalid(m, out), true))),
             ...);
        },
        parts);
}

template <class V, class... M>
void describe_joined(const std::tuple<M...>& parts, std::string_view joint, std::string& out) {
    std::apply(
        [&](const auto&... m) {
            std::size_t i = 0;
            ((out += i++ == 0 ? std::string_view() : joint, describe_part<V>(m, out)), ...);
        },
        parts);
}

}  // namespace detail

namespace match {

template <class... M>
class AllOfMatcher {
  public:
    explicit AllOfMatcher(std::tuple<M...> parts) : parts_(std::move(parts)) {}

    template <class V>
    requires(detail::MatcherFor<M, V>&&...) bool matches(const V& value) const {
        return std::apply(
            [&](const auto&... m) { return (detail::matcher_matches(m, value) && ...); }, parts_);
    }
    void describe(std::string& out) const { describe_for<void>(out); }
    template <class V>
    void explain(std::string& out, const V& value) const {
        std::apply(
            [&](const auto&... m) {
                bool done = false;
                ((done = done || (!detail::matcher_matches(m, value) &&
                                  (explain_part(m, value, out), true))),
                 ...);
            },
            parts_);
    }
    bool arguments_valid() const { return detail::all_valid(parts_); }
    void describe_invalid(std::string& out) const { detail::describe_first_invalid(parts_, out); }

    // The description for a value of type V: a foreign part needs it.
    template <class V>
    void describe_for(std::string& out) const {
        detail::describe_joined<V>(parts_, " and ", out);
    }

  private:
    template <class P, class V>
    static void explain_part(const P& part, const V& value, std::string& out) {
        out += "the part that fails: ";
        detail::describe_part<V>(part, out);
        std::string why;
        detail::matcher_explain(part, value, why);
        if (!why.empty()) {
            out += "; ";
            out += why;
        }
    }

    std::tuple<M...> parts_;
};

template <class... M>
class AnyOfMatcher {
  public:
    explicit AnyOfMatcher(std::tuple<M...> parts) : parts_(std::move(parts)) {}

    template <class V>
    requires(detail::MatcherFor<M, V>&&...) bool matches(const V& value) const {
        return std::apply(
            [&](const auto&... m) { return (detail::matcher_matches(m, value) || ...); }, parts_);
    }
    void describe(std::string& out) const { describe_for<void>(out); }
    bool arguments_valid() const { return detail::all_valid(parts_); }
    void describe_invalid(std::string& out) const { detail::describe_first_invalid(parts_, out); }
    template <class V>
    void describe_for(std::string& out) const {
        detail::describe_joined<V>(parts_, " or ", out);
    }

  private:
    std::tuple<M...> parts_;
};

template <class M>
class NotMatcher {
  public:
    explicit NotMatcher(M part) : part_(std::move(part)) {}

    template <class V>
    requires detail::MatcherFor<M, V>
    bool matches(const V& value) const { return !detail::matcher_matches(part_, value); }
    void describe(std::string& out) const { describe_for<void>(out); }
    bool arguments_valid() const { return detail::arguments_valid(part_); }
    void describe_invalid(std::string& out) const { detail::describe_invalid(part_, out); }
    template <class V>
    void describe_for(std::string& out) const {
        out += "not (";
        detail::matcher_describe<V>(part_, out);
        out += ')';
    }

  private:
    M part_;
};

}  // namespace match

template <class... M>
inline constexpr bool detail::COMPOUND<match::AllOfMatcher<M...>> = true;
template <class... M>
inline constexpr bool detail::COMPOUND<match::AnyOfMatcher<M...>> = true;

namespace match {

// Every one of `parts` matches; described as the parts joined by " and ".
template <class... M>
AllOfMatcher<detail::Held<M>...> all_of(M&&... parts) {
    static_assert(sizeof...(M) > 0, "runner: match::all_of needs at least one matcher");
    return AllOfMatcher<detail::Held<M>...>(
        std::tuple<detail::Held<M>...>(std::forward<M>(parts)...));
}

// At least one of `parts` matches; described as the parts joined by " or ".
template <class... M>
AnyOfMatcher<detail::Held<M>...> any_of(M&&... parts) {
    static_assert(sizeof...(M) > 0, "runner: match::any_of needs at least one matcher");
    return AnyOfMatcher<detail::Held<M>...>(
        std::tuple<detail::Held<M>...>(std::forward<M>(parts)...));
}

// `part` does not match.
template <class M>
NotMatcher<detail::Held<M>> not_(M&& part) {
    return NotMatcher<detail::Held<M>>(std::forward<M>(part));
}

}  // namespace match

namespace detail {

template <class M>
[[gnu::noinline, gnu::cold]] void fail_throws_with(std::string heading, const M& matcher,
                                                   std::string_view message, bool thrown_expected,
                                                   StepSite site) {
    heading += "\n  thrown: ";
    heading += thrown_text();
    heading += "\nexpected: ";
    matcher_describe<std::string_view>(matcher, heading);
    if (thrown_expected) {
        std::string why;
        matcher_explain(matcher, message, why);
        if (!why.empty()) {
            heading += "\n     why: ";
            heading += why;
        }
    }
    fail_assertion(std::move(heading), site, true);
}

struct ThrowsWithAssertion {
    StepSite site;

    template <class Expected, class Evaluate, class Wanted, class... Pieces>
    void expect(Evaluate evaluate, std::string_view expression, std::string_view type,
                const Wanted& wanted, const Pieces&... context) const {
        if constexpr (std::is_convertible_v<const Wanted&, std::string_view>) {
            check<Expected>(evaluate, expression, type, match::contains(std::string_view(wanted)),
                            context...);
        } else {
            check<Expected>(evaluate, expression, type, wanted, context...);
        }
    }

  private:
    template <class Expected, class Evaluate, class M, class... Pieces>
    void check(Evaluate& evaluate, std::string_view expression, std::string_view type,
               const M& matcher, const Pieces&... context) const {
        static_assert(
            requires(const Expected& error) {
                { error.what() } -> std::convertible_to<std::string_view>;
            },
            "runner: TARNWICK_ASSERT_THROWS_WITH and TARNWICK_EXPECT_THROWS_WITH match the what() "
            "of the exception: give them a type with a what() member, or use "
            "TARNWICK_ASSERT_THROWS");
        static_assert(MatcherFor<M, std::string_view>,
                      "runner: the last argument of TARNWICK_ASSERT_THROWS_WITH or "
                      "TARNWICK_EXPECT_THROWS_WITH is neither a text nor a matcher of a "
                      "std::string_view (the exception's what())");
        static_assert(CONTEXT_RENDERS<Pieces...>,
                      "runner: a context piece of this assertion has no diagnostic rendering");
        if constexpr (requires(const Expected& error) {
                          { error.what() } -> std::convertible_to<std::string_view>;
                      } &&
                      MatcherFor<M, std::string_view> && CONTEXT_RENDERS<Pieces...>) {
            run<Expected>(evaluate, expression, type, matcher, context...);
        }
    }

    template <class Expected, class Evaluate, class M, class... Pieces>
    void run(Evaluate& evaluate, std::string_view expression, std::string_view type,
             const M& matcher, const Pieces&... context) const {
        if (!arguments_valid(matcher)) [[unlikely]] {
            fail_invalid(matcher);
            return;
        }
        try {
            evaluate();
        } catch (const Expected& error) {
            const std::string_view message(error.what());
            if (matcher_matches(matcher, message)) {
                return;
            }
            fail_throws_with(heading(expression, type, context...), matcher, message, true, site);
            return;
        } catch (...) {
            fail_throws_with(heading(expression, type, context...), matcher, {}, false, site);
            return;
        }
        std::string message = heading(expression, type, context...);
        message += "\n  thrown: nothing\nexpected: ";
        matcher_describe<std::string_view>(matcher, message);
        fail_assertion(std::move(message), site, true);
    }

    template <class M>
    [[gnu::noinline, gnu::cold]] void fail_invalid(const M& matcher) const {
        std::string message;
        describe_invalid(matcher, message);
        fail_assertion(std::move(message), site, true);
    }

    // "assertion `EXPRESSION throws TYPE with a matching message` failed", and ": CONTEXT".
    template <class... Pieces>
    static std::string heading(std::string_view expression, std::string_view type,
                               const Pieces&... context) {
        std::string text = "assertion `";
        text += expression;
        text += " throws ";
        text += type;
        text += " with a matching message` failed";
        if constexpr (sizeof...(Pieces) > 0) {
            text += ": ";
            text += context_text(context...);
        }
        return text;
    }
};

}  // namespace detail

}  // namespace tarnwick::runner
