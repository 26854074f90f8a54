#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "exec/worker.hpp"

namespace tarnwick::runner {

// Worker threads that run one check after another, for a program that asks for reuse instead of
// a new thread per check. They take checks from one queue in the order given. A thread is woken or
// started only while the run waits for checks no thread there has taken, up to the run's worker
// count.
// Each check still runs as it would on a thread of its own: under its name, with its own capture
// and record of threads, behind its catching boundary. A thread whose check is abandoned may
// never be done with it, so it leaves the pool, and another takes its place.
//
// Checks may also be started ahead of the run loop (start_ahead): their results wait in their
// jobs until the loop gets to each (take_started), so that the threads run checks while the loop
// writes what came before, and the report is the same as if each had started when the loop got to
// it.
//
// Used from the run loop's thread only. Every handle it gives must be joined or abandoned before
// the pool goes; checks started ahead and never taken are abandoned with it.
class WorkerPool final : public ReusedWorkers {
  public:
    explicit WorkerPool(std::size_t max_threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Ends the idle threads and waits for them.
    ~WorkerPool() override;

    std::optional<WorkerHandle> take(const std::shared_ptr<CheckRun>& job) override;
    std::optional<WorkerHandle> take_started(CheckId id) override;

    // Queues the checks, in this order, to start before the run loop gets to them; the loop must
    // then get to them in the same order. Does nothing when no thread can be had.
    void start_ahead(const std::vector<std::shared_ptr<CheckRun>>& jobs);

    struct Queue;
    struct Thread;
    struct QueuedRun;

  private:
    // Queues the jobs and brings in a thread for them if the run waits for them (`awaited`) or
    // there is none; false, with the jobs taken back, when there is no thread at all to run them.
    bool queue(const std::vector<std::shared_ptr<QueuedRun>>& jobs, bool awaited);
    void give_up(QueuedRun& job);
    // Wakes a sleeping thread for the jobs that wait, or with `may_start` starts one, unless a
    // thread already looks for them or is on its way. Called from any thread of the pool too.
    void bring_in(bool may_start);
    bool start_thread();

    const std::size_t max_threads_;
    std::shared_ptr<Queue> queue_;
    // Started by the run loop's thread and by the pool's own, which bring one another in.
    std::mutex threads_lock_;
    std::vector<std::shared_ptr<Thread>> threads_;
    // Jobs started ahead, in the order the run loop gets to them.
    std::deque<std::shared_ptr<QueuedRun>> ahead_;
    bool closing_ = false;  // guarded by threads_lock_
};

}  // namespace tarnwick::runner
