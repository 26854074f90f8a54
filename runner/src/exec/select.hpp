#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/check_table.hpp"
#include "model/result.hpp"
#include "model/settings.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// Filters (the command line's, then a harness's), skips, expected-failure exclusion and ignore
// selection, in table order, then this machine's shard of what is left, numbered by position. Each
// selected row is copied once, with its `ignore` flag set by the ignore selection; the table itself
// is never touched.
std::vector<SelectedCheck> select_checks(const RunSettings& settings, CheckTable table);
std::vector<SelectedCheck> select_checks(const RunSettings& settings,
                                         std::span<const CheckDescriptor> rows);

// The selected checks split (keeping order) into plain checks and benchmarks. Without
// `run_benchmarks` a benchmark stays among the plain checks and runs its body once, like any
// other check.
struct SplitChecks {
    std::vector<SelectedCheck> plain;
    std::vector<SelectedCheck> benchmarks;
};
SplitChecks split_benchmarks(std::vector<SelectedCheck> selected, bool run_benchmarks);

// Seeded reorder of selected plain checks: the same seed and names give the same order.
void shuffle_checks(std::uint64_t seed, std::vector<SelectedCheck>& checks);

}  // namespace tarnwick::runner
