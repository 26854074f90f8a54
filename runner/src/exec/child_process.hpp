#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "exec/worker_handle.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

// The status a child process ends with when its check passed; any other end is a failure.
inline constexpr int CHILD_PASSED_STATUS = 50;
// The status of a child whose check skipped itself; its standard error ends with a line that
// starts with SKIP_NOTE and holds the reason.
inline constexpr int CHILD_SKIPPED_STATUS = 51;
inline constexpr std::string_view SKIP_NOTE = "note: skipped: ";

// The process group of one check's child, shared by the thread that waits for it and the run's
// handle on it. Ending it kills the whole group, unless the child has already been waited for
// (its number may then belong to someone else). The child is started under the same lock, so an
// end never falls between its start and its adoption, and no child starts after an end.
class ChildSlot {
  public:
    // Calls `spawn` unless the slot has been ended, and adopts the process group it returns
    // (0: none was started). False when the slot was ended and nothing was started.
    [[nodiscard]] bool start(const std::function<pid_t()>& spawn);
    // The child is about to be waited for: from now on its number is not the slot's to signal.
    void release();
    // Kills the child and everything in its group, now.
    void end();
    // The check reached its hard limit: its group is asked to stop, at once or as soon as the
    // child has started, and its result says it ended at `limit`.
    void stop_at_limit(std::chrono::milliseconds limit);
    // The group that was asked to stop and has not is killed.
    void kill_now();
    // The limit the check was stopped at, if it was.
    std::optional<std::chrono::milliseconds> stopped_at();

  private:
    std::mutex lock_;
    pid_t group_ = 0;
    bool ended_ = false;
    std::optional<std::chrono::milliseconds> stopped_at_;
};

// Starts a thread that runs one check in a child process: the program's own executable with
// TEST_INVOKE naming the check. Exactly one CompletedCheck for it reaches `sender`; no handle
// when no thread could be started and the child was waited for on the calling thread.
std::optional<WorkerHandle> start_child_check(const RunSettings& settings, SelectedCheck check,
                                              const ResultSender& sender);

}  // namespace tarnwick::runner
