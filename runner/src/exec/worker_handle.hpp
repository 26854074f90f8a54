#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "base/check_context.hpp"

namespace tarnwick::runner {

// Where a started check runs, as the run sees it: a thread of its own, a reused thread
// (exec/worker_pool.hpp) or the thread that waits for its child process (exec/child_process.hpp).
// Its result comes back on the run's channel whichever it is; this is how the run waits for the
// check's worker to be done with it, how it stops a check at its hard time limit, and how it stops
// waiting when the check is abandoned.
class RunningWorker {
  public:
    virtual ~RunningWorker() = default;
    // Waits until the worker is done with the check; true when it ended by a failure nothing
    // caught.
    [[nodiscard]] virtual bool wait() = 0;
    // The run goes on without the check: the worker may never be done with it.
    virtual void give_up() = 0;
    // The check reached its hard time limit. A child process is asked to stop, and the check's
    // result says it ended at `limit`: true. A thread cannot be stopped safely: false.
    [[nodiscard]] virtual bool stop_at_limit(std::chrono::milliseconds /*limit*/) { return false; }
    // A check asked to stop at its limit has not stopped within its grace: it is killed.
    virtual void kill_now() {}
};

// The run's hold on a started check's worker. Dropping a handle that was never joined abandons
// the check: its threads go on alone, since a run that stops early does not wait for them, but
// they may no longer write to standard output or end the process.
class WorkerHandle {
  public:
    WorkerHandle(std::shared_ptr<RunningWorker> worker, CheckThreadsRef check)
        : worker_(std::move(worker)), check_(std::move(check)) {}
    WorkerHandle(WorkerHandle&& other) noexcept;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() { abandon(); }

    // Waits for the worker to be done with the check; true when it ended by a failure nothing
    // caught.
    [[nodiscard]] bool join();
    void abandon();
    [[nodiscard]] bool stop_at_limit(std::chrono::milliseconds limit) {
        return worker_->stop_at_limit(limit);
    }
    void kill_now() { worker_->kill_now(); }

  private:
    std::shared_ptr<RunningWorker> worker_;
    CheckThreadsRef check_;
    bool owned_ = true;
};

}  // namespace tarnwick::runner
