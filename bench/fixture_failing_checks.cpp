// A thousand checks that each fail an equality assertion a few frames down, as real checks do:
// with BACKTRACE=1 every failure notice carries a short trace, so what is timed against as many
// passing checks is the cost of a trace once the debug information has been read.
#include <cstdint>
#include <optional>

#include "support/generated_table.hpp"
#include "tarnwick/runner/assert.hpp"

namespace {

[[gnu::noinline]] void compare_hashes(std::uint32_t left, std::uint32_t right) {
    TARNWICK_ASSERT_EQ(left, right);
}

[[gnu::noinline]] void check_cell_hash() {
    compare_hashes(2131657273u, 2131657272u);
}

tarnwick::runner::CheckOutcome fails() {
    check_cell_hash();
    return std::nullopt;
}

}  // namespace

int main() {
    test_support::run_generated_table(1'000, "failing_%04zu", fails, __FILE__);
}
