#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/timing.hpp"

namespace tarnwick::runner {

enum class IgnoredSelection { Exclude, Only, Include };
enum class ColorMode { Auto, Always, Never };
enum class ReportKind { Pretty, Terse, Json, Junit };

// This machine's part of a run split across several: the selected checks whose position in the
// selection, taken modulo `total`, equals `index`. Always index < total.
struct ShardSettings {
    std::uint64_t index = 0;
    std::uint64_t total = 1;
};

// The settings of one process, filled once by the command-line parse and read-only afterwards.
struct RunSettings {
    bool list_only = false;
    std::vector<std::string> name_filters;
    bool exact_match = false;
    // Whether --force-run-in-process was given: checks run in the runner's own process even
    // when the program's build asks for a child process per check.
    bool in_process_forced = false;
    bool skip_expected_failures = false;
    IgnoredSelection ignored_selection = IgnoredSelection::Exclude;
    bool run_checks = true;
    bool run_benchmarks = false;
    std::optional<std::string> log_path;
    bool capture_disabled = false;
    ColorMode color_mode = ColorMode::Auto;
    ReportKind report_kind = ReportKind::Pretty;
    bool shuffled_order = false;
    std::optional<std::uint64_t> order_seed;
    std::optional<std::uint64_t> worker_threads;
    std::vector<std::string> skip_filters;
    std::optional<TimingSettings> timing;
    bool stop_on_first_failure = false;
    bool show_output = false;
    // From the program's build, not the command line: each check in a child process of its own.
    bool child_process_per_check = false;
    // From the program's build or TARNWICK_HARD_TIME_LIMIT: a check still running this long
    // after it started is ended (in a child) or ends the run (in process). Absent: no limit.
    std::optional<std::chrono::milliseconds> hard_time_limit;
    // TARNWICK_HARD_TIME_LIMIT set the limit for this run, over every check's own mark.
    bool hard_limit_from_environment = false;
    // The executable a child process starts: the program's own path as it was invoked.
    std::string program_path;
    // Absent unless the sharding variables ask for a part of the run.
    std::optional<ShardSettings> shard;
    // A name filter a harness passes through TESTBRIDGE_TEST_ONLY. It narrows the selection the
    // command line makes: a check must match it as well, the way a name filter matches.
    std::optional<std::string> harness_filter;
};

}  // namespace tarnwick::runner

namespace tarnwick::runner {

// Whether each check runs in a child process of its own or on a thread of the runner's process.
enum class ExecutionMode { InProcess, ChildProcess };

inline ExecutionMode execution_mode(const RunSettings& settings) {
    return settings.child_process_per_check && !settings.in_process_forced
               ? ExecutionMode::ChildProcess
               : ExecutionMode::InProcess;
}

}  // namespace tarnwick::runner
