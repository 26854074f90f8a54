#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "exec/worker.hpp"

namespace tarnwick::runner {

// Worker threads that run one check after another, for a program that asks for reuse instead of
// a new thread per check. A thread is started only when every thread already there is busy, so a
// run never has more of them than checks it runs at once. Each check still runs as it would on a
// thread of its own: under its name, with its own capture and record of threads, behind its
// catching boundary. A thread whose check is abandoned may never be done with it, so it leaves
// the pool, and the next check that finds no idle thread starts a new one.
//
// Used from the run loop's thread only. Every handle it gives must be joined or abandoned before
// the pool goes.
class WorkerPool final : public ReusedWorkers {
  public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Ends the idle threads and waits for them.
    ~WorkerPool() override;

    std::optional<WorkerHandle> take(const std::shared_ptr<WorkerJob>& job) override;

    struct Slot;

  private:
    std::vector<std::shared_ptr<Slot>> idle_;
};

}  // namespace tarnwick::runner
