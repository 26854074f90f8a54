// The trivial checks as the cases of one parameterised check over a range of CHECK_COUNT values:
// what a case costs beside a plain check (bench_trivial_checks), the reading and naming of the
// cases when main begins included. With --registration-only, the program only reads its checks,
// as the runner does first in main, and prints how long that took: the start-up cost of the
// cases alone.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "run/registry.hpp"
#include "tarnwick/runner/cases.hpp"
#include "tarnwick/runner/run.hpp"
#include "trivial_checks.hpp"

namespace {

std::vector<int> case_values() {
    std::vector<int> values(CHECK_COUNT);
    std::iota(values.begin(), values.end(), 0);
    return values;
}

}  // namespace

TARNWICK_CHECK_CASES(trivial, int, case_values()) {}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--registration-only") == 0) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t count = tarnwick::runner::registered_checks().size();
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("%zu checks read in %.3f ms\n", count,
                    std::chrono::duration<double, std::milli>(took).count());
        return 0;
    }
    tarnwick::runner::run_registered_checks();
}
