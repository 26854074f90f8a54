#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <optional>

#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "exec/worker_handle.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

// Waits for a check's worker to end, if it has one. A worker that failed after sending a success
// has not succeeded.
void finish_worker(std::optional<WorkerHandle>& worker, CompletedCheck& completed);

// A check made ready to run on a thread, and the record its threads share.
struct CheckRun;

// Worker threads kept from check to check (exec/worker_pool.hpp).
class ReusedWorkers {
  public:
    virtual ~ReusedWorkers() = default;
    // Hands the check to a worker thread and returns its handle; returns no handle when no
    // thread can be had, and the check then starts as without reuse.
    virtual std::optional<WorkerHandle> take(const std::shared_ptr<CheckRun>& job) = 0;
    // The handle of the check if a worker started it ahead of the run, which gets it now.
    virtual std::optional<WorkerHandle> take_started(CheckId id) = 0;
};

// Whether start_check runs the check on a worker thread in this process.
[[nodiscard]] bool runs_on_worker_thread(const RunSettings& settings, bool report_as_ignored,
                                         const CheckDescriptor& check);
// A check made ready to run on a worker thread, its one result going to `sender`.
[[nodiscard]] std::shared_ptr<CheckRun> make_check_run(const RunSettings& settings,
                                                       SelectedCheck check,
                                                       const ResultSender& sender);

// Starts one check in this process, on a thread of its own or, with `reused`, on one of its
// threads; a benchmark runs on the calling thread. Exactly one CompletedCheck for it reaches
// `sender`. Returns no handle when the check ran on the calling thread: a benchmark, or a check
// for which no thread could be started for now.
std::optional<WorkerHandle> start_in_process(const RunSettings& settings, SelectedCheck check,
                                             const ResultSender& sender, ReusedWorkers* reused);

// Starts a thread with a worker's stack and guard, through the runner's own thread start.
[[nodiscard]] int start_worker_thread(pthread_t* thread, void* (*routine)(void*), void* arg);

// What a reused worker thread does with each check it takes: it bears the check's name and runs
// the check as the check's own thread would.
void run_job_on_reused_thread(const std::shared_ptr<CheckRun>& job);

// The stack size every worker gets: the one asked for (MIN_STACK) or 2 MiB, at least the
// platform's minimum. Settled before the first worker starts; fixed once a worker has.
void settle_worker_stack_size(std::optional<std::uint64_t> asked);
std::size_t worker_stack_size();

}  // namespace tarnwick::runner
