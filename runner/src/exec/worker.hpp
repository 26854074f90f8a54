#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "base/check_threads.hpp"
#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "model/settings.hpp"

namespace runner {

// The thread that runs one check. Dropping a handle that was never joined abandons the check:
// its threads go on alone, since a run that stops early does not wait for them, but they may no
// longer write to standard output or end the process.
class WorkerHandle {
  public:
    WorkerHandle(pthread_t thread, std::shared_ptr<std::atomic<bool>> ended_by_failure,
                 CheckThreadsRef check)
        : thread_(thread),
          ended_by_failure_(std::move(ended_by_failure)),
          check_(std::move(check)) {}
    WorkerHandle(WorkerHandle&& other) noexcept;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() { abandon(); }

    // Waits for the thread to end; true when it ended by a failure nothing caught.
    bool join();
    void abandon();

  private:
    pthread_t thread_;
    bool owned_ = true;
    std::shared_ptr<std::atomic<bool>> ended_by_failure_;
    CheckThreadsRef check_;
};

// Starts one check; exactly one CompletedCheck for it reaches `sender`. Returns no handle when the
// check is reported ignored, is a benchmark, or had to run on the calling thread because no
// thread could be started for now.
std::optional<WorkerHandle> start_check(const RunSettings& settings, bool report_as_ignored,
                                        SelectedCheck check, const ResultSender& sender);

// The stack size every worker gets: MIN_STACK or 2 MiB, at least the platform's minimum.
std::size_t worker_stack_size();

}  // namespace runner
