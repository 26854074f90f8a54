#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "model/settings.hpp"

namespace runner {

// The thread that runs one check. Dropping a handle that was never joined lets the thread go on
// alone: an abandoned run does not wait for its checks.
class WorkerHandle {
  public:
    WorkerHandle(pthread_t thread, std::shared_ptr<std::atomic<bool>> ended_by_failure)
        : thread_(thread), ended_by_failure_(std::move(ended_by_failure)) {}
    WorkerHandle(WorkerHandle&& other) noexcept;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() { detach(); }

    // Waits for the thread to end; true when it ended by a failure nothing caught.
    bool join();
    void detach();

  private:
    pthread_t thread_;
    bool owned_ = true;
    std::shared_ptr<std::atomic<bool>> ended_by_failure_;
};

// Starts one check; exactly one CompletedCheck for it reaches `sender`. Returns no handle when the
// check is reported ignored, is a benchmark, or had to run on the calling thread because no
// thread could be started for now.
std::optional<WorkerHandle> start_check(const RunSettings& settings, bool report_as_ignored,
                                        SelectedCheck check, const ResultSender& sender);

// The stack size every worker gets: MIN_STACK or 2 MiB, at least the platform's minimum.
std::size_t worker_stack_size();

}  // namespace runner
