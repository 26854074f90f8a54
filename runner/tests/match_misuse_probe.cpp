// Misuses of the matchers and approximate comparisons that the compiler sees: each, compiled
// alone (-DMISUSE=n), must stop the build with one error naming the macro or matcher and the
// remedy.
#include <string>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/match.hpp"

namespace match = tarnwick::runner::match;

TARNWICK_CHECK(misuse) {
    const std::string name = "cell";
#if MISUSE == 1
    TARNWICK_ASSERT_EQ(name, match::contains("ce"));
#elif MISUSE == 2
    TARNWICK_EXPECT_THAT(5, match::within_ulps(5, 2));
#elif MISUSE == 3
    TARNWICK_ASSERT_THAT(42, match::contains("4"));
#elif MISUSE == 4
    TARNWICK_EXPECT_NEAR(name, 1.0, 0.5);
#elif MISUSE == 5
    TARNWICK_ASSERT_THROWS_WITH(int, throw 1, "1");
#elif MISUSE == 6
    TARNWICK_EXPECT_NE(match::is_empty(), name);
#elif MISUSE == 7
    TARNWICK_ASSERT_THAT(1.0, match::within_rel(1, 0.5));
#elif MISUSE == 8
    TARNWICK_ASSERT_THAT(name, match::contains(4));
#endif
}
