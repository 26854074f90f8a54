#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/io_error.hpp"
#include "exec/select.hpp"
#include "model/result.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

// What the scheduler raises; implemented by the run loop, called on the main thread only.
class ScheduleEvents {
  public:
    virtual ~ScheduleEvents() = default;
    [[nodiscard]] virtual MaybeIoError check_start(const CheckDescriptor& check) = 0;
    [[nodiscard]] virtual MaybeIoError check_slow(const CheckDescriptor& check) = 0;
    [[nodiscard]] virtual MaybeIoError handle_result(CompletedCheck&& completed) = 0;
    // A check in process reached the hard time limit: its failure has been handled, and the run
    // stops with the checks still running abandoned.
    virtual void stopped_at_hard_limit() {}
};

// The delay before the long-running notice; fixtures shorten it so that tests stay fast.
void set_slow_notice_delay_for_testing(std::chrono::nanoseconds delay);
std::chrono::nanoseconds slow_notice_delay();

struct ScheduleOptions {
    std::uint64_t workers = 1;
    // Report every check as ignored without running it (--bench without --test).
    bool report_as_ignored = false;
    bool stop_on_first_failure = false;
    // How many more times a failing check runs before its failure stands; a check that passes on
    // a later run is passed, with its failed runs attached. No new check_start is raised.
    unsigned retries = 0;
    std::chrono::nanoseconds slow_after = slow_notice_delay();
    // A check still running this long after its start fails: a child process is stopped, and a
    // check in process, whose thread cannot be, stops the run.
    std::optional<std::chrono::milliseconds> hard_limit;
    // Checks in process run on worker threads kept from check to check instead of a new thread
    // each (exec/worker_pool.hpp).
    bool reused_workers = false;
    // TARNWICK_RETRIES or TARNWICK_HARD_TIME_LIMIT set the count or the limit for this run, over
    // every check's own marks.
    bool retries_from_environment = false;
    bool hard_limit_from_environment = false;
    // Some check has marks of its own that the start of checks ahead of the loop would not keep:
    // retries, or running apart from others.
    bool marked = false;
    // Some check has a hard time limit of its own.
    bool own_limits = false;
};

// Runs the plain checks in the given order, at most `workers` at a time, each on a thread of its
// own, on a reused one or in a child process; returns the first I/O error an event reported.
[[nodiscard]] MaybeIoError run_plain_checks(const RunSettings& settings,
                                            std::vector<SelectedCheck> checks,
                                            const ScheduleOptions& options, ScheduleEvents& events);
// Runs benchmarks one at a time on the calling thread; --fail-fast does not stop them.
[[nodiscard]] MaybeIoError run_benchmarks(const RunSettings& settings,
                                          std::vector<SelectedCheck> benchmarks,
                                          ScheduleEvents& events);

}  // namespace tarnwick::runner
