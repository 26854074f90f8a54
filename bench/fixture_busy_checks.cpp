// A thousand checks that each keep a processor busy for one millisecond of their own thread's
// CPU time. CPU time, not wall time: on a loaded machine a check still does the same work, and
// running two at a time can only help as far as there are processors to run them.
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/generated_table.hpp"

namespace {

constexpr std::int64_t BURN_NS = 1'000'000;

std::int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

tarnwick::runner::CheckOutcome burns_a_millisecond() {
    const std::int64_t until = thread_cpu_ns() + BURN_NS;
    // The noise hash's arithmetic between clock reads, so the loop is work and not only clock
    // calls.
    std::uint32_t h = 0x9E3779B9u;
    while (thread_cpu_ns() < until) {
        for (int i = 0; i < 256; ++i) {
            h = h * 712977289u + 1813693831u;
        }
    }
    if (h == 0) {
        return std::string("the hash ran into zero");  // keeps the loop's work observable
    }
    return std::nullopt;
}

}  // namespace

int main() {
    test_support::run_generated_table(1'000, "busy_%04zu", burns_a_millisecond, __FILE__);
}
