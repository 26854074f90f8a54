#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/result.hpp"
#include "model/settings.hpp"
#include "runner/check.hpp"

namespace runner {

struct SelectedCheck {
    CheckId id = 0;
    CheckDescriptor descriptor;
};

// Filters, skips, expected-failure exclusion and ignore selection, in table order, then this
// machine's shard of what is left. Returns copies whose `ignore` flag reflects the ignore
// selection.
std::vector<CheckDescriptor> select_checks(const RunSettings& settings,
                                           std::span<const CheckDescriptor> checks);

// The selected checks numbered by their position, split (keeping order) into plain checks and
// benchmarks. Without `run_benchmarks` a benchmark stays among the plain checks and runs its
// body once, like any other check.
struct SplitChecks {
    std::vector<SelectedCheck> plain;
    std::vector<SelectedCheck> benchmarks;
};
SplitChecks number_and_split(std::vector<CheckDescriptor> selected, bool run_benchmarks);

// Seeded reorder of selected plain checks: the same seed and names give the same order.
void shuffle_checks(std::uint64_t seed, std::vector<SelectedCheck>& checks);

}  // namespace runner
