#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "base/check_context.hpp"
#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

class ChildSlot;

// A check's run on a reused worker thread (exec/worker_pool.hpp): waited for until the thread is
// done with the check, or given up when the check is abandoned, which takes the thread out of
// reuse since it may never be done with the check.
class ReusedRun {
  public:
    virtual ~ReusedRun() = default;
    virtual void wait() = 0;
    virtual void give_up() = 0;
};

// The thread that runs one check. Dropping a handle that was never joined abandons the check:
// its threads go on alone, since a run that stops early does not wait for them, but they may no
// longer write to standard output or end the process.
class WorkerHandle {
  public:
    // `child` is the child process the thread waits for, in child-process mode: abandoning the
    // check kills it and waits for the thread to reap it, so that no check outlives a run that
    // stopped early. `signal_stack` is where the thread leaves the alternate signal stack it kept
    // to its end, given back once the thread has been waited for.
    WorkerHandle(pthread_t thread, std::shared_ptr<std::atomic<bool>> ended_by_failure,
                 CheckThreadsRef check, std::shared_ptr<ChildSlot> child = nullptr,
                 std::shared_ptr<void*> signal_stack = nullptr)
        : thread_(thread),
          ended_by_failure_(std::move(ended_by_failure)),
          check_(std::move(check)),
          child_(std::move(child)),
          signal_stack_(std::move(signal_stack)) {}
    WorkerHandle(std::shared_ptr<ReusedRun> reused,
                 std::shared_ptr<std::atomic<bool>> ended_by_failure, CheckThreadsRef check)
        : thread_(),
          reused_(std::move(reused)),
          ended_by_failure_(std::move(ended_by_failure)),
          check_(std::move(check)) {}
    WorkerHandle(WorkerHandle&& other) noexcept;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() { abandon(); }

    // Waits for the thread to end; true when it ended by a failure nothing caught.
    [[nodiscard]] bool join();
    void abandon();

  private:
    pthread_t thread_;
    std::shared_ptr<ReusedRun> reused_;
    bool owned_ = true;
    std::shared_ptr<std::atomic<bool>> ended_by_failure_;
    CheckThreadsRef check_;
    std::shared_ptr<ChildSlot> child_;
    std::shared_ptr<void*> signal_stack_;
};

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

// Starts one check; exactly one CompletedCheck for it reaches `sender`. Returns no handle when the
// check is reported ignored, is a benchmark, or had to run on the calling thread because no
// thread could be started for now. With `reused`, a check in process runs on one of its threads
// instead of a new one.
std::optional<WorkerHandle> start_check(const RunSettings& settings, bool report_as_ignored,
                                        SelectedCheck check, const ResultSender& sender,
                                        ReusedWorkers* reused = nullptr);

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
