/*
 * Reduces a benchmark's per-iteration times to a median and a spread, and derives throughput from
 * the median once something was measured.
 */
#include "tarnwick/runner/bench.hpp"

#include <algorithm>

namespace tarnwick::runner {

void Bencher::summarize(std::vector<double>& per_iteration) {
    if (per_iteration.empty()) {
        return;
    }
    std::sort(per_iteration.begin(), per_iteration.end());
    const std::size_t n = per_iteration.size();
    // Relies on the sort above: 1, 2, 4, 9 give (2 + 4) / 2 = 3.
    median_ns_ =
        n % 2 == 1 ? per_iteration[n / 2] : (per_iteration[n / 2 - 1] + per_iteration[n / 2]) / 2;
    spread_ns_ = per_iteration.back() - per_iteration.front();
    measured_ = true;
}

std::optional<double> Bencher::mib_per_second() const {
    if (!measured_ || bytes_ == 0 || median_ns_ <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(bytes_) * 1e9 / median_ns_ / (1024.0 * 1024.0);
}

}  // namespace tarnwick::runner
