/*
 * Sends a check down the first of four paths that applies: an immediate ignored result, a worker
 * already running it, a child process, or this process.
 */
#include "exec/start_check.hpp"

#include <utility>

#include "exec/child_process.hpp"

namespace tarnwick::runner {

std::optional<WorkerHandle> start_check(const RunSettings& settings, bool report_as_ignored,
                                        SelectedCheck check, const ResultSender& sender,
                                        ReusedWorkers* reused) {
    if (report_as_ignored || check.descriptor.ignore) {
        sender->send(CompletedCheck{
            check.id, std::move(check.descriptor), CheckResult::ignored(), std::nullopt, {}});
        return std::nullopt;
    }
    // Asked before any new start, since a check a worker began ahead of the run would otherwise
    // run twice.
    if (reused != nullptr) {
        if (auto handle = reused->take_started(check.id)) {
            return handle;
        }
    }
    // A measured benchmark stays in this process even in child-process mode; without
    // run_benchmarks it follows the mode like a plain check.
    const bool benchmark_here = check.descriptor.is_benchmark() && settings.run_benchmarks;
    // A death check ends its process: it gets one of its own in either mode.
    if (!benchmark_here && (execution_mode(settings) == ExecutionMode::ChildProcess ||
                            check.descriptor.is_death_check())) {
        return start_child_check(settings, std::move(check), sender);
    }
    return start_in_process(settings, std::move(check), sender, reused);
}

}  // namespace tarnwick::runner
