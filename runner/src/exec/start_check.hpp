#pragma once

#include <optional>

#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "exec/worker.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

// Starts one check where it runs: reported ignored at once, in this process (a thread of its own,
// or with `reused` one of its threads), or in a child process of its own (child-process mode, and
// every death check). Exactly one CompletedCheck for it reaches `sender`. Returns no handle when
// the check is reported ignored, is a benchmark, or had to run on the calling thread because no
// thread could be started for now.
std::optional<WorkerHandle> start_check(const RunSettings& settings, bool report_as_ignored,
                                        SelectedCheck check, const ResultSender& sender,
                                        ReusedWorkers* reused = nullptr);

}  // namespace tarnwick::runner
