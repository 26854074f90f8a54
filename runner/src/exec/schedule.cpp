#include "exec/schedule.hpp"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "exec/channel.hpp"
#include "exec/worker.hpp"

namespace runner {

namespace {

// Process-wide because the run loop builds its options from it; only fixtures ever change it,
// before the run starts.
std::atomic<std::int64_t> g_slow_notice_nanos{
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(60)).count()};

// Waits for the worker to end. A worker that failed after sending a success has not succeeded.
void finish_worker(std::optional<WorkerHandle>& worker, CompletedCheck& completed) {
    if (worker && worker->join() && completed.result.kind == CheckResult::Passed) {
        completed.result = CheckResult::failed_with("panicked after reporting success");
    }
}

// A running check's long-running notice, due at its deadline. Notices are due in the order the
// checks started.
struct PendingNotice {
    CheckId id;
    ResultChannel::Clock::time_point deadline;
};

struct RunningCheck {
    CheckDescriptor descriptor;
    std::optional<WorkerHandle> worker;
};

IoStatus run_one_at_a_time(const RunSettings& settings, std::vector<SelectedCheck> checks,
                           bool report_as_ignored, bool stop_on_first_failure,
                           ScheduleEvents& events) {
    const auto channel = std::make_shared<ResultChannel>();
    for (auto& check : checks) {
        if (auto error = events.check_start(check.descriptor)) {
            return error;
        }
        auto worker = start_check(settings, report_as_ignored, std::move(check), channel);
        CompletedCheck completed = channel->receive();
        finish_worker(worker, completed);
        const bool failed = completed.result.is_failure();
        if (auto error = events.handle_result(std::move(completed))) {
            return error;
        }
        if (stop_on_first_failure && failed) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

IoStatus run_concurrently(const RunSettings& settings, std::vector<SelectedCheck> checks,
                          const ScheduleOptions& options, ScheduleEvents& events) {
    using Clock = ResultChannel::Clock;
    const auto channel = std::make_shared<ResultChannel>();
    // Workers still in these when the run stops early are abandoned: their handles detach.
    std::unordered_map<CheckId, RunningCheck> running;
    std::deque<PendingNotice> notices;
    std::size_t next = 0;

    while (next < checks.size() || !running.empty()) {
        while (running.size() < options.workers && next < checks.size()) {
            SelectedCheck& check = checks[next++];
            const auto deadline = Clock::now() + options.slow_after;
            if (auto error = events.check_start(check.descriptor)) {
                return error;
            }
            const CheckId id = check.id;
            CheckDescriptor descriptor = check.descriptor;
            running.emplace(id, RunningCheck{std::move(descriptor),
                                             start_check(settings, options.report_as_ignored,
                                                         std::move(check), channel)});
            notices.push_back(PendingNotice{id, deadline});
        }

        std::optional<CompletedCheck> completed;
        while (!completed) {
            if (notices.empty()) {
                completed = channel->receive();
                break;
            }
            completed = channel->receive_until(notices.front().deadline);
            const auto now = Clock::now();
            while (!notices.empty() && notices.front().deadline <= now) {
                const PendingNotice due = notices.front();
                notices.pop_front();
                if (const auto found = running.find(due.id); found != running.end()) {
                    if (auto error = events.check_slow(found->second.descriptor)) {
                        return error;
                    }
                }
            }
        }

        std::optional<WorkerHandle> worker;
        if (auto entry = running.extract(completed->id)) {
            worker = std::move(entry.mapped().worker);
        }
        // The notices of checks that have ended go, so that a run of many short checks holds
        // one notice per running check, not one per check started within the delay.
        while (!notices.empty() && !running.contains(notices.front().id)) {
            notices.pop_front();
        }
        finish_worker(worker, *completed);
        const bool failed = completed->result.is_failure();
        if (auto error = events.handle_result(std::move(*completed))) {
            return error;
        }
        if (options.stop_on_first_failure && failed) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

void set_slow_notice_delay_for_testing(std::chrono::nanoseconds delay) {
    g_slow_notice_nanos.store(delay.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds slow_notice_delay() {
    return std::chrono::nanoseconds(g_slow_notice_nanos.load(std::memory_order_relaxed));
}

IoStatus run_plain_checks(const RunSettings& settings, std::vector<SelectedCheck> checks,
                          const ScheduleOptions& options, ScheduleEvents& events) {
    if (options.workers <= 1) {
        return run_one_at_a_time(settings, std::move(checks), options.report_as_ignored,
                                 options.stop_on_first_failure, events);
    }
    return run_concurrently(settings, std::move(checks), options, events);
}

IoStatus run_benchmarks(const RunSettings& settings, std::vector<SelectedCheck> benchmarks,
                        ScheduleEvents& events) {
    return run_one_at_a_time(settings, std::move(benchmarks), false, false, events);
}

}  // namespace runner
