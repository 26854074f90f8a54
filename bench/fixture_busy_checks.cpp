// A thousand checks that each keep a processor busy for one millisecond of their own thread's
// CPU time. CPU time, not wall time: on a loaded machine a check still does the same work, and
// running two at a time can only help as far as there are processors to run them.
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "runner/check.hpp"
#include "runner/run.hpp"

namespace {

constexpr std::size_t COUNT = 1'000;
constexpr std::int64_t BURN_NS = 1'000'000;

std::int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

runner::CheckOutcome burns_a_millisecond() {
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

std::array<std::string, COUNT> names;
std::array<runner::CheckDescriptor, COUNT> rows;
std::array<const runner::CheckDescriptor*, COUNT> table;

}  // namespace

int main() {
    for (std::size_t i = 0; i < COUNT; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "busy_%04zu", i);
        names[i] = name;
        rows[i].name = names[i];
        rows[i].source_path = __FILE__;
        rows[i].start_line = 27;
        rows[i].kind = runner::CheckKind::Integration;
        rows[i].body = burns_a_millisecond;
        table[i] = &rows[i];
    }
    runner::run_check_table(table);
}
