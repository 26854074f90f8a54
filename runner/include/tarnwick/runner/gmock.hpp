#pragma once

// GoogleMock in checks, with the component tarnwick::runner_gmock linked
// (find_package(tarnwick_runner CONFIG COMPONENTS gmock)):
//
// - A mock's failure (an unexpected call, a call whose arguments match no EXPECT_CALL, an
//   expectation called too often, or one left unsatisfied when the mock is destroyed) fails the
//   check it happens in, as a failed expectation does: its notice carries GoogleMock's text and
//   GoogleMock's file and line (column 1), and the check goes on. A failure GoogleMock itself
//   calls fatal ends the check, as an assertion does. Linking the component is enough for this;
//   GoogleTest's own runner is never started and prints nothing.
// - With this header included, TARNWICK_ASSERT_THAT and TARNWICK_EXPECT_THAT take GoogleMock's
//   matchers as they take the runner's own, with GoogleMock's description and explanation:
//
//     TARNWICK_EXPECT_THAT(cells, testing::ElementsAre(1, testing::Gt(4)));
//       assertion `value matches` failed
//          value: [1, 2]
//       expected: has 2 elements where
//     element #0 is equal to 1,
//     element #1 is > 4
//            why: whose element #1 doesn't match

#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "tarnwick/runner/match.hpp"

namespace tarnwick::runner::detail {

template <class M>
inline constexpr bool IS_GOOGLE_MOCK_MATCHER = false;
template <class T>
inline constexpr bool IS_GOOGLE_MOCK_MATCHER<::testing::Matcher<T>> = true;

// GoogleMock's matchers are its Matcher<T> objects and the objects its matcher functions
// return: those that turn into a Matcher<T> for any T they can match, and those that say they
// are matchers. Plain values, which GoogleMock would also turn into "is equal to", are left to
// the comparisons.
template <class M, class V>
concept GoogleMockMatcherFor =
    !DescribedMatcher<M> &&
    (
        IS_GOOGLE_MOCK_MATCHER<M> || requires { typename M::is_gtest_matcher; } ||
        requires(const M& matcher) { matcher.operator ::testing::Matcher<const V&>(); });

template <class M, class V>
requires GoogleMockMatcherFor<M, V>
struct ForeignMatcher<M, V> {
    static constexpr bool APPLIES = true;

    static ::testing::Matcher<const V&> cast(const M& matcher) {
        return ::testing::MatcherCast<const V&>(matcher);
    }
    static bool matches(const M& matcher, const V& value) { return cast(matcher).Matches(value); }
    static void describe(const M& matcher, std::string& out) {
        std::ostringstream description;
        cast(matcher).DescribeTo(&description);
        out += description.str();
    }
    static void explain(const M& matcher, const V& value, std::string& out) {
        ::testing::StringMatchResultListener listener;
        cast(matcher).MatchAndExplain(value, &listener);
        out += listener.str();
    }
};

}  // namespace tarnwick::runner::detail
