// One check per kind of passing step, each running it 1,000,000 times on values the compiler
// cannot see through, and a baseline check that does the same arithmetic with no step: under
// callgrind, (instructions of a check - the baseline's) / 1,000,000 is what one passing step
// costs (bench/README.md).
#include <cstdint>

#include "tarnwick/runner.hpp"

namespace {

constexpr std::uint64_t STEPS = 1'000'000;
// Read once, so that the captured value is not known at compile time.
volatile std::uint64_t g_mask = 0x5a5a;

// The value, as one the compiler knows nothing of; no instruction of its own.
std::uint64_t opaque(std::uint64_t value) {
    asm volatile("" : "+r"(value));
    return value;
}

}  // namespace

TARNWICK_CHECK(two_assert_eq) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_ASSERT_EQ(opaque(i), i);
        TARNWICK_ASSERT_EQ(opaque(i), i);
    }
}

TARNWICK_CHECK(baseline) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        const bool same = opaque(i) == i;
        asm volatile("" : : "r"(same));
    }
}

TARNWICK_CHECK(assert_eq) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_ASSERT_EQ(opaque(i), i);
    }
}

TARNWICK_CHECK(expect_eq) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_EXPECT_EQ(opaque(i), i);
    }
}

TARNWICK_CHECK(assert_condition) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_ASSERT(opaque(i) == i);
    }
}

TARNWICK_CHECK(expect_condition) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_EXPECT(opaque(i) == i);
    }
}

TARNWICK_CHECK(scope_and_assert_eq) {
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_SCOPE("cell ", i);
        TARNWICK_ASSERT_EQ(opaque(i), i);
    }
}

TARNWICK_CHECK(capture_and_assert_eq) {
    const std::uint64_t mask = g_mask;
    for (std::uint64_t i = 0; i < STEPS; ++i) {
        TARNWICK_CAPTURE(i, mask);
        TARNWICK_ASSERT_EQ(opaque(i), i);
    }
}
