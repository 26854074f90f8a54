#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

// What the search for the user's terminal description reads from the environment.
struct TerminalVariables {
    std::optional<std::string> term;           // TERM, when set to valid UTF-8
    std::optional<std::string> terminfo;       // TERMINFO, raw bytes
    std::optional<std::string> terminfo_dirs;  // TERMINFO_DIRS, when set to valid UTF-8
    std::optional<std::string> home;           // HOME, when set and not empty
    bool mintty = false;                       // MSYSCON is exactly "mintty.exe"
};

// The settings of one process: the command line, the program's build settings and every
// variable of the environment the process acts on, all read by the parse, before anything runs,
// and read-only afterwards. Nothing reads the environment later: a check that changes a variable
// changes nothing about its own run.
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

    // The run's part of the build settings, overridden for one run by the environment.
    // How many more times a failing check runs, and whether TARNWICK_RETRIES set the count
    // over every check's own mark.
    unsigned retries = 0;
    bool retries_from_environment = false;
    // Whether checks in process run on worker threads kept from check to check
    // (TARNWICK_REUSED_WORKERS, else the build).
    bool reused_workers = false;

    // The rest of what the environment tells the run.
    // TEST_THREADS, read only when --test-threads is absent.
    std::optional<std::uint64_t> threads_variable;
    // Report files beside the report on standard output: XML_OUTPUT_FILE and
    // TARNWICK_JSON_FILE, absent when unset or empty.
    std::optional<std::string> junit_path;
    std::optional<std::string> json_path;
    // The file a test harness names to learn that the program honours a split run
    // (TEST_SHARD_STATUS_FILE).
    std::optional<std::string> shard_status_file;
    TerminalVariables terminal;
    // What a child process of a check is started with: PATH as the program found it, where a
    // bare executable name is looked for, and every variable of the environment but the ones
    // that tell a child what to run (`NAME=value` each), shared by every child's start rather
    // than copied for each; none when the parse did not read the environment.
    std::optional<std::string> search_path;
    std::shared_ptr<const std::vector<std::string>> child_environment;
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
