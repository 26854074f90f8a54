#include "exec/schedule.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exec/channel.hpp"
#include "exec/worker.hpp"
#include "exec/worker_pool.hpp"
#include "model/hard_limit.hpp"
#include "model/retries.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide because the run loop builds its options from it; only fixtures ever change it,
// before the run starts.
std::atomic<std::int64_t> g_slow_notice_nanos{
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(60)).count()};

// The failed runs of a check that is run again, gathered until its result stands.
struct Retries {
    unsigned left = 0;
    std::vector<FailedAttempt> failed;

    // Whether the check runs again: it failed and has runs left. The failed run is kept.
    bool run_again(CompletedCheck& completed) {
        if (left == 0 || !completed.result.is_failure()) {
            return false;
        }
        --left;
        failed.push_back(FailedAttempt{std::move(completed.result), completed.exec_time,
                                       std::move(completed.output), completed.child_streams,
                                       std::move(completed.notice)});
        // Kept until the check's result stands: a check that prints much and fails often must
        // not hold all of it.
        bound_attempt_output(failed.back());
        return true;
    }
    void attach_to(CompletedCheck& completed) { completed.failed_attempts = std::move(failed); }
};

// A running check's long-running notice, due at its deadline. Notices are due in the order the
// checks started.
struct PendingNotice {
    CheckId id;
    ResultChannel::Clock::time_point deadline;
};

struct RunningCheck {
    CheckId id;
    CheckDescriptor descriptor;
    std::optional<WorkerHandle> worker;
    // Each run of the check has its own hard limit.
    ResultChannel::Clock::time_point started;
    Retries retries;
};

// A check's own hard limit in this process; none in child processes, whose waiting thread ends
// them.
std::optional<std::chrono::milliseconds> limit_of(const ScheduleOptions& options,
                                                  const CheckDescriptor& check) {
    if (!options.in_process) {
        return std::nullopt;
    }
    return check_hard_limit(options.hard_limit, options.hard_limit_from_environment, check.marks);
}

Retries retries_of(const ScheduleOptions& options, const CheckDescriptor& check) {
    return Retries{check_retries(options.retries, options.retries_from_environment, check.marks),
                   {}};
}

// When a running check reaches the hard limit; never for one with no thread, which has already
// sent its result.
std::optional<ResultChannel::Clock::time_point> hard_deadline(const ScheduleOptions& options,
                                                              const RunningCheck& check) {
    const std::optional<std::chrono::milliseconds> limit = limit_of(options, check.descriptor);
    if (!limit || !check.worker) {
        return std::nullopt;
    }
    return check.started + *limit;
}

// Which running checks keep others from starting: an exclusive one keeps every other, and one of
// a group keeps the rest of its group.
class RunningApart {
  public:
    bool may_start(const CheckDescriptor& check, std::size_t running) const {
        if (exclusive_ > 0) {
            return false;
        }
        if (check.marks.exclusive) {
            return running == 0;
        }
        return check.marks.exclusive_group.empty() ||
               !groups_.contains(check.marks.exclusive_group);
    }
    void started(const CheckDescriptor& check) {
        if (check.marks.exclusive) {
            ++exclusive_;
        }
        if (!check.marks.exclusive_group.empty()) {
            ++groups_[check.marks.exclusive_group];
        }
    }
    void ended(const CheckDescriptor& check) {
        if (check.marks.exclusive) {
            --exclusive_;
        }
        if (!check.marks.exclusive_group.empty()) {
            const auto group = groups_.find(check.marks.exclusive_group);
            if (--group->second == 0) {
                groups_.erase(group);
            }
        }
    }

  private:
    std::size_t exclusive_ = 0;
    std::map<std::string_view, std::size_t> groups_;
};

// A thread cannot be stopped safely, so a check in process at its hard limit ends the run: the
// results already sent are handled, the overtime checks fail, and the run stops with the rest
// abandoned. What is known is reported; nothing waits for the check that hangs.
[[nodiscard]] MaybeIoError stop_at_hard_limit(const RunSettings& settings,
                                              const ScheduleOptions& options,
                                              ResultChannel& channel,
                                              const std::vector<RunningCheck*>& overtime,
                                              ScheduleEvents& events) {
    const auto now = ResultChannel::Clock::now();
    std::vector<CheckId> finished_ids;
    while (auto finished = channel.receive_until(now)) {
        finished_ids.push_back(finished->id);
        if (auto error = events.handle_result(std::move(*finished))) {
            return error;
        }
    }
    for (RunningCheck* check : overtime) {
        // One that made it after all has just been reported.
        if (std::find(finished_ids.begin(), finished_ids.end(), check->id) != finished_ids.end()) {
            continue;
        }
        std::optional<Duration> exec_time;
        if (settings.timing) {
            exec_time = Duration::from_chrono(ResultChannel::Clock::now() - check->started);
        }
        if (auto error = events.handle_result(CompletedCheck{
                check->id,
                check->descriptor,
                CheckResult::failed_with(hard_limit_message(
                    limit_of(options, check->descriptor).value_or(std::chrono::milliseconds(0)))),
                exec_time,
                {}})) {
            return error;
        }
    }
    events.stopped_at_hard_limit();
    return std::nullopt;
}

// Keeps the checks that come next started on the reused workers before the run loop gets to
// them, so that the threads run checks while the loop writes what came before. Only where the
// report cannot tell: with capture on, since a check's own writes would otherwise appear before
// the loop announces it; without --fail-fast, since no check after the first failure may run;
// without retries, since a check run again would wait behind those started ahead of it.
class StartAhead {
  public:
    StartAhead(const RunSettings& settings, const ScheduleOptions& options, WorkerPool* pool,
               ResultSender sender)
        : settings_(settings),
          report_as_ignored_(options.report_as_ignored),
          pool_(pool != nullptr && !settings.capture_disabled && !options.stop_on_first_failure &&
                        options.retries == 0 && !options.marked
                    ? pool
                    : nullptr),
          window_(std::max<std::size_t>(MIN_WINDOW, 4 * options.workers)),
          sender_(std::move(sender)) {}

    // Called before the loop starts checks[next], and before it moves that check away.
    void before_start(const std::vector<SelectedCheck>& checks, std::size_t next) {
        started_up_to_ = std::max(started_up_to_, next);
        // Topped up by half a window at a time, so that threads that ran out of checks are
        // woken once per half window, not once per check.
        if (pool_ == nullptr || started_up_to_ >= checks.size() ||
            started_up_to_ - next >= window_ / 2) {
            return;
        }
        const std::size_t end = std::min(checks.size(), next + window_);
        std::vector<std::shared_ptr<CheckRun>> jobs;
        for (; started_up_to_ < end; ++started_up_to_) {
            const SelectedCheck& check = checks[started_up_to_];
            if (runs_on_worker_thread(settings_, report_as_ignored_, check.descriptor)) {
                jobs.push_back(make_check_run(settings_, check, sender_));
            }
        }
        pool_->start_ahead(jobs);
    }

  private:
    // Threads that keep ahead of the loop run out of checks and sleep until the next top-up,
    // and waking one is a system call on the loop's thread that costs more than a dozen small
    // checks: with 1,024 checks ahead that happens once per 512 checks, for about a megabyte of
    // jobs made ahead.
    static constexpr std::size_t MIN_WINDOW = 1024;
    const RunSettings& settings_;
    const bool report_as_ignored_;
    WorkerPool* const pool_;
    const std::size_t window_;
    const ResultSender sender_;
    // checks[.. started_up_to_) are started ahead, or were not for starting ahead.
    std::size_t started_up_to_ = 0;
};

[[nodiscard]] MaybeIoError run_one_at_a_time(const RunSettings& settings,
                                             std::vector<SelectedCheck> checks,
                                             const ScheduleOptions& options, ScheduleEvents& events,
                                             WorkerPool* reused) {
    const auto channel = std::make_shared<ResultChannel>(reused != nullptr);
    StartAhead ahead(settings, options, reused, channel);
    for (std::size_t index = 0; index < checks.size(); ++index) {
        SelectedCheck& check = checks[index];
        ahead.before_start(checks, index);
        if (auto error = events.check_start(check.descriptor)) {
            return error;
        }
        RunningCheck running{check.id, check.descriptor, std::nullopt, ResultChannel::Clock::now(),
                             retries_of(options, check.descriptor)};
        running.worker =
            start_check(settings, options.report_as_ignored, std::move(check), channel, reused);
        CompletedCheck completed;
        while (true) {
            std::optional<CompletedCheck> received;
            if (const auto deadline = hard_deadline(options, running)) {
                received = channel->receive_until(*deadline);
                if (!received) {
                    return stop_at_hard_limit(settings, options, *channel, {&running}, events);
                }
            } else {
                received = channel->receive();
            }
            completed = std::move(*received);
            finish_worker(running.worker, completed);
            if (!running.retries.run_again(completed)) {
                break;
            }
            running.started = ResultChannel::Clock::now();
            running.worker =
                start_check(settings, options.report_as_ignored,
                            SelectedCheck{running.id, running.descriptor}, channel, reused);
        }
        running.retries.attach_to(completed);
        const bool failed = completed.result.is_failure();
        if (auto error = events.handle_result(std::move(completed))) {
            return error;
        }
        if (options.stop_on_first_failure && failed) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

[[nodiscard]] MaybeIoError run_concurrently(const RunSettings& settings,
                                            std::vector<SelectedCheck> checks,
                                            const ScheduleOptions& options, ScheduleEvents& events,
                                            WorkerPool* reused) {
    using Clock = ResultChannel::Clock;
    const auto channel = std::make_shared<ResultChannel>(reused != nullptr);
    StartAhead ahead(settings, options, reused, channel);
    // Workers still in these when the run stops early are abandoned: their handles detach.
    std::unordered_map<CheckId, RunningCheck> running;
    std::deque<PendingNotice> notices;
    RunningApart apart;
    std::size_t next = 0;

    while (next < checks.size() || !running.empty()) {
        // Checks start in their order; one that must run apart waits, and those after it too.
        while (running.size() < options.workers && next < checks.size() &&
               apart.may_start(checks[next].descriptor, running.size())) {
            ahead.before_start(checks, next);
            apart.started(checks[next].descriptor);
            SelectedCheck& check = checks[next++];
            const auto deadline = Clock::now() + options.slow_after;
            if (auto error = events.check_start(check.descriptor)) {
                return error;
            }
            const CheckId id = check.id;
            RunningCheck& entry = running[id];
            entry = RunningCheck{id, check.descriptor, std::nullopt, Clock::now(),
                                 retries_of(options, check.descriptor)};
            entry.worker =
                start_check(settings, options.report_as_ignored, std::move(check), channel, reused);
            notices.push_back(PendingNotice{id, deadline});
        }

        std::optional<CompletedCheck> completed;
        while (!completed) {
            std::optional<Clock::time_point> wake;
            if (!notices.empty()) {
                wake = notices.front().deadline;
            }
            // Without a hard limit, the program's or a check's own, there is nothing to look
            // for, and looking costs a walk over every running check for each result.
            if (options.hard_limit || options.own_limits) {
                for (const auto& [id, check] : running) {
                    if (const auto limit = hard_deadline(options, check); limit) {
                        wake = wake ? std::min(*wake, *limit) : *limit;
                    }
                }
            }
            if (!wake) {
                completed = channel->receive();
                break;
            }
            completed = channel->receive_until(*wake);
            const auto now = Clock::now();
            if (!completed) {
                std::vector<RunningCheck*> overtime;
                for (auto& [id, check] : running) {
                    if (const auto limit = hard_deadline(options, check); limit && *limit <= now) {
                        overtime.push_back(&check);
                    }
                }
                if (!overtime.empty()) {
                    return stop_at_hard_limit(settings, options, *channel, overtime, events);
                }
            }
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

        Retries retries;
        if (auto entry = running.find(completed->id); entry != running.end()) {
            RunningCheck& check = entry->second;
            finish_worker(check.worker, *completed);
            // It keeps its place among the running checks and its long-running notice.
            if (check.retries.run_again(*completed)) {
                check.started = Clock::now();
                check.worker =
                    start_check(settings, options.report_as_ignored,
                                SelectedCheck{completed->id, check.descriptor}, channel, reused);
                continue;
            }
            retries = std::move(check.retries);
            apart.ended(check.descriptor);
            running.erase(entry);
        }
        // The notices of checks that have ended go, so that a run of many short checks holds
        // one notice per running check, not one per check started within the delay.
        while (!notices.empty() && !running.contains(notices.front().id)) {
            notices.pop_front();
        }
        retries.attach_to(*completed);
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

MaybeIoError run_plain_checks(const RunSettings& settings, std::vector<SelectedCheck> checks,
                              const ScheduleOptions& options, ScheduleEvents& events) {
    // Outlives every handle of the run: a run that stops early has given up its running checks'
    // threads by the time it returns here.
    std::optional<WorkerPool> pool;
    if (options.reused_workers) {
        pool.emplace(options.workers);
    }
    WorkerPool* reused = pool ? &*pool : nullptr;
    if (options.workers <= 1) {
        return run_one_at_a_time(settings, std::move(checks), options, events, reused);
    }
    return run_concurrently(settings, std::move(checks), options, events, reused);
}

MaybeIoError run_benchmarks(const RunSettings& settings, std::vector<SelectedCheck> benchmarks,
                            ScheduleEvents& events) {
    return run_one_at_a_time(settings, std::move(benchmarks), ScheduleOptions{}, events, nullptr);
}

}  // namespace tarnwick::runner
