// Checks that pass at once, ten thousand unless the build says otherwise (CHECK_COUNT): what is
// left to time is the runner's own cost per check (a thread, a capture buffer, a result, a
// report line), and how it grows with the number of checks.
#include <optional>

#include "support/generated_table.hpp"

#ifndef CHECK_COUNT
#define CHECK_COUNT 10'000
#endif

namespace {

runner::CheckOutcome passes() {
    return std::nullopt;
}

}  // namespace

int main() {
    test_support::run_generated_table(CHECK_COUNT, "trivial_%05zu", passes, __FILE__);
}
