// Ten thousand checks that pass at once: what is left to time is the runner's own cost per
// check (a thread, a capture buffer, a result, a report line).
#include <optional>

#include "support/generated_table.hpp"

namespace {

runner::CheckOutcome passes() {
    return std::nullopt;
}

}  // namespace

int main() {
    test_support::run_generated_table(10'000, "trivial_%05zu", passes, __FILE__);
}
