// One check per form of assertion, each holding 1,000,000 times over values the compiler cannot
// see through, beside checks that run the same loops with no assertion: under callgrind, a
// form's instructions less its bare loop's, divided by the count, are what one passing
// assertion of that form costs. Each new form stands beside the assertion one would have written
// without it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tarnwick/runner.hpp"

namespace match = tarnwick::runner::match;

namespace {

constexpr int COUNT = 1'000'000;

// Hides a value from the optimiser, so that every iteration computes and tests it afresh.
template <class T>
T opaque(T value) {
    asm volatile("" : "+m"(value));
    return value;
}

double abs_of(double x) {
    return x < 0 ? -x : x;
}

const std::string& cell_name() {
    static const std::string name = "landblock-a9b4/cell-12";
    return name;
}

}  // namespace

TARNWICK_CHECK(bare_number_loop) {
    for (int i = 0; i < COUNT; ++i) {
        (void)opaque(1.0 + i);
    }
}

TARNWICK_CHECK(bare_text_loop) {
    for (int i = 0; i < COUNT; ++i) {
        (void)opaque(&cell_name());
    }
}

TARNWICK_CHECK(assert_le_of_a_difference) {
    for (int i = 0; i < COUNT; ++i) {
        const double x = opaque(1.0 + i);
        TARNWICK_ASSERT_LE(abs_of(x - (1.0 + i)), 1e-9);
    }
}

TARNWICK_CHECK(assert_near) {
    for (int i = 0; i < COUNT; ++i) {
        const double x = opaque(1.0 + i);
        TARNWICK_ASSERT_NEAR(x, 1.0 + i, 1e-9);
    }
}

TARNWICK_CHECK(assert_that_near) {
    for (int i = 0; i < COUNT; ++i) {
        const double x = opaque(1.0 + i);
        TARNWICK_ASSERT_THAT(x, match::near(1.0 + i, 1e-9));
    }
}

TARNWICK_CHECK(assert_of_a_find) {
    for (int i = 0; i < COUNT; ++i) {
        const std::string& name = *opaque(&cell_name());
        TARNWICK_ASSERT(name.find("cell") != std::string::npos);
    }
}

TARNWICK_CHECK(assert_that_contains) {
    for (int i = 0; i < COUNT; ++i) {
        const std::string& name = *opaque(&cell_name());
        TARNWICK_ASSERT_THAT(name, match::contains("cell"));
    }
}

TARNWICK_CHECK(assert_of_a_prefix) {
    for (int i = 0; i < COUNT; ++i) {
        const std::string& name = *opaque(&cell_name());
        TARNWICK_ASSERT(name.starts_with("landblock-"));
    }
}

TARNWICK_CHECK(assert_that_starts_with) {
    for (int i = 0; i < COUNT; ++i) {
        const std::string& name = *opaque(&cell_name());
        TARNWICK_ASSERT_THAT(name, match::starts_with("landblock-"));
    }
}

TARNWICK_CHECK(expect_near) {
    for (int i = 0; i < COUNT; ++i) {
        const double x = opaque(1.0 + i);
        TARNWICK_EXPECT_NEAR(x, 1.0 + i, 1e-9);
    }
}

TARNWICK_CHECK(expect_that_contains) {
    for (int i = 0; i < COUNT; ++i) {
        const std::string& name = *opaque(&cell_name());
        TARNWICK_EXPECT_THAT(name, match::contains("cell"));
    }
}
