// Checks that pass at once, ten thousand unless the build says otherwise (CHECK_COUNT): what is
// left to time is the runner's own cost per check (a thread, a capture buffer, a result, a
// report line), and how it grows with the number of checks.
#include <optional>

#include "support/generated_table.hpp"
#include "trivial_checks.hpp"

namespace {

tarnwick::runner::CheckOutcome passes() {
    return std::nullopt;
}

}  // namespace

int main() {
    test_support::run_generated_table(CHECK_COUNT, bench::TRIVIAL_NAME_PATTERN, passes, __FILE__);
}
