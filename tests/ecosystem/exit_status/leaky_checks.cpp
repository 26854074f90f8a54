// Checks of which one leaks: its report says it passed, and LeakSanitizer fails its process.
#include <memory>

#include "tarnwick/runner.hpp"

TARNWICK_CHECK(leaks_a_cell) {
    auto cell = std::make_unique<int>(7);
    TARNWICK_ASSERT_EQ(*cell.release(), 7);
}

TARNWICK_CHECK(frees_its_cell) {
    const auto cell = std::make_unique<int>(7);
    TARNWICK_ASSERT_EQ(*cell, 7);
}

TARNWICK_CHECK(sums_fail_on_purpose) {
    const int total = 2 + 2;
    TARNWICK_ASSERT_EQ(total, 5, "adding ", 2, " and ", 2);
}

TARNWICK_CHECK(sweep_of_the_world, tarnwick::runner::ignore("takes an hour")) {
    TARNWICK_ASSERT_GT(1, 0);
}
