#include "exec/schedule.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "exec/channel.hpp"
#include "exec/start_check.hpp"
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
    // A child process asked to stop at its limit is killed if it has not stopped by then.
    std::optional<ResultChannel::Clock::time_point> kill_at;
    bool killed = false;

    void restart() {
        started = ResultChannel::Clock::now();
        kill_at.reset();
        killed = false;
    }
};

// The running checks, in no particular order: at most one per worker, so a look through all of
// them is cheaper than a map's, and adding one after the first few allocates nothing.
class RunningChecks {
  public:
    void reserve(std::size_t count) { checks_.reserve(count); }
    std::size_t size() const { return checks_.size(); }
    bool empty() const { return checks_.empty(); }
    auto begin() { return checks_.begin(); }
    auto end() { return checks_.end(); }
    auto begin() const { return checks_.begin(); }
    auto end() const { return checks_.end(); }

    RunningCheck& add(RunningCheck check) { return checks_.emplace_back(std::move(check)); }
    RunningCheck* find(CheckId id) {
        const auto found = std::find_if(checks_.begin(), checks_.end(),
                                        [&](const RunningCheck& check) { return check.id == id; });
        return found != checks_.end() ? &*found : nullptr;
    }
    bool contains(CheckId id) { return find(id) != nullptr; }
    // The check's worker must be done with: the last check takes its place.
    void erase(RunningCheck* check) {
        if (check != &checks_.back()) {
            *check = std::move(checks_.back());
        }
        checks_.pop_back();
    }

  private:
    std::vector<RunningCheck> checks_;
};

// How long a child process asked to stop at its hard limit has before it is killed.
constexpr std::chrono::milliseconds STOP_GRACE{1000};

std::optional<std::chrono::milliseconds> limit_of(const ScheduleOptions& options,
                                                  const CheckDescriptor& check) {
    return check_hard_limit(options.hard_limit, options.hard_limit_from_environment, check.marks);
}

Retries retries_of(const ScheduleOptions& options, const CheckDescriptor& check) {
    return Retries{check_retries(options.retries, options.retries_from_environment, check.marks),
                   {}};
}

// When a running check reaches the hard limit, or, asked to stop there, is killed; never for one
// with no worker, which has already sent its result.
std::optional<ResultChannel::Clock::time_point> hard_deadline(const ScheduleOptions& options,
                                                              const RunningCheck& check) {
    const std::optional<std::chrono::milliseconds> limit = limit_of(options, check.descriptor);
    if (!limit || !check.worker || check.killed) {
        return std::nullopt;
    }
    if (check.kill_at) {
        return check.kill_at;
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

// The one loop every mode of running checks goes through: checks start in their order, at most
// `workers` at a time and never beside one they must run apart from; results are handled as they
// arrive; a failed check runs again while it has runs left; a check still running when its
// long-running notice is due gets it; a check at its hard limit is stopped where it runs (a
// child process is, a thread cannot be and stops the run); and --fail-fast stops the run after
// the first failure. Where and how a check runs (a thread of its own,
// a reused thread, a child process) is start_check's; its result comes back on the channel.
class Scheduler {
  public:
    Scheduler(const RunSettings& settings, std::vector<SelectedCheck> checks,
              const ScheduleOptions& options, ScheduleEvents& events, WorkerPool* reused)
        : settings_(settings),
          options_(options),
          events_(events),
          reused_(reused),
          checks_(std::move(checks)),
          channel_(std::make_shared<ResultChannel>(reused != nullptr)),
          ahead_(settings, options, reused, channel_),
          workers_(std::max<std::uint64_t>(options.workers, 1)),
          // One check at a time has no long-running notice: its line already shows it runs.
          slow_notices_(workers_ > 1),
          // Without a hard limit, the program's or a check's own, there is nothing to look for,
          // and looking costs a walk over every running check for each result.
          looks_for_limits_(options.hard_limit.has_value() || options.own_limits) {
        running_.reserve(std::min<std::uint64_t>(workers_, checks_.size()));
    }

    [[nodiscard]] MaybeIoError run() {
        while (next_ < checks_.size() || !running_.empty()) {
            if (auto error = start_while_room()) {
                return error;
            }
            std::optional<CompletedCheck> completed;
            if (auto error = wait_for_result(completed)) {
                return error;
            }
            if (!completed) {
                return std::nullopt;  // stopped at the hard limit
            }
            if (ran_again(*completed)) {
                continue;
            }
            const bool failed = completed->result.is_failure();
            if (auto error = events_.handle_result(std::move(*completed))) {
                return error;
            }
            if (options_.stop_on_first_failure && failed) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

  private:
    using Clock = ResultChannel::Clock;

    // Checks start in their order; one that must run apart waits, and those after it too.
    [[nodiscard]] MaybeIoError start_while_room() {
        while (running_.size() < workers_ && next_ < checks_.size() &&
               apart_.may_start(checks_[next_].descriptor, running_.size())) {
            if (auto error = start_next()) {
                return error;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError start_next() {
        ahead_.before_start(checks_, next_);
        apart_.started(checks_[next_].descriptor);
        SelectedCheck& check = checks_[next_++];
        const auto notice_due = Clock::now() + options_.slow_after;
        if (auto error = events_.check_start(check.descriptor)) {
            return error;
        }
        const CheckId id = check.id;
        RunningCheck& entry =
            running_.add(RunningCheck{id, check.descriptor, std::nullopt, Clock::now(),
                                      retries_of(options_, check.descriptor), std::nullopt, false});
        entry.worker =
            start_check(settings_, options_.report_as_ignored, std::move(check), channel_, reused_);
        if (slow_notices_) {
            notices_.push_back(PendingNotice{id, notice_due});
        }
        return std::nullopt;
    }

    // The earliest of the next long-running notice and the running checks' hard limits.
    std::optional<Clock::time_point> next_wake() const {
        std::optional<Clock::time_point> wake;
        if (!notices_.empty()) {
            wake = notices_.front().deadline;
        }
        if (looks_for_limits_) {
            for (const RunningCheck& check : running_) {
                if (const auto limit = hard_deadline(options_, check)) {
                    wake = wake ? std::min(*wake, *limit) : *limit;
                }
            }
        }
        return wake;
    }

    // Waits for the next result, raising the notices that fall due meanwhile. Leaves `completed`
    // empty when a check reached its hard limit instead and the run has stopped.
    [[nodiscard]] MaybeIoError wait_for_result(std::optional<CompletedCheck>& completed) {
        while (!completed) {
            const std::optional<Clock::time_point> wake = next_wake();
            if (!wake) {
                completed = channel_->receive();
                return std::nullopt;
            }
            completed = channel_->receive_until(*wake);
            const auto now = Clock::now();
            if (!completed) {
                if (std::vector<RunningCheck*> overtime = stop_overtime(now); !overtime.empty()) {
                    return stop_at_hard_limit(settings_, options_, *channel_, overtime, events_);
                }
            }
            if (auto error = raise_due_notices(now)) {
                return error;
            }
        }
        return std::nullopt;
    }

    // Stops the checks at their hard limit where they run: a child process is asked to stop,
    // and killed when it has not by the end of its grace; its result comes as any other. A
    // thread cannot be stopped: returns those checks, which stop the run.
    std::vector<RunningCheck*> stop_overtime(Clock::time_point now) {
        std::vector<RunningCheck*> unstoppable;
        if (!looks_for_limits_) {
            return unstoppable;
        }
        for (RunningCheck& check : running_) {
            const auto deadline = hard_deadline(options_, check);
            if (!deadline || *deadline > now) {
                continue;
            }
            if (check.kill_at) {
                check.worker->kill_now();
                check.killed = true;
            } else if (check.worker->stop_at_limit(*limit_of(options_, check.descriptor))) {
                check.kill_at = now + STOP_GRACE;
            } else {
                unstoppable.push_back(&check);
            }
        }
        return unstoppable;
    }

    // Notices of checks that have ended meanwhile go silently.
    [[nodiscard]] MaybeIoError raise_due_notices(Clock::time_point now) {
        while (!notices_.empty() && notices_.front().deadline <= now) {
            const PendingNotice due = notices_.front();
            notices_.pop_front();
            if (const RunningCheck* found = running_.find(due.id)) {
                if (auto error = events_.check_slow(found->descriptor)) {
                    return error;
                }
            }
        }
        return std::nullopt;
    }

    // Waits for the check's worker to end, then runs the check again when it failed and has
    // runs left; otherwise the check is done, with its failed runs attached to its result.
    bool ran_again(CompletedCheck& completed) {
        Retries retries;
        if (RunningCheck* entry = running_.find(completed.id)) {
            RunningCheck& check = *entry;
            finish_worker(check.worker, completed);
            // It keeps its place among the running checks and its long-running notice.
            if (check.retries.run_again(completed)) {
                check.restart();
                check.worker =
                    start_check(settings_, options_.report_as_ignored,
                                SelectedCheck{completed.id, check.descriptor}, channel_, reused_);
                return true;
            }
            retries = std::move(check.retries);
            apart_.ended(check.descriptor);
            running_.erase(entry);
        }
        // The notices of checks that have ended go, so that a run of many short checks holds
        // one notice per running check, not one per check started within the delay.
        while (!notices_.empty() && !running_.contains(notices_.front().id)) {
            notices_.pop_front();
        }
        retries.attach_to(completed);
        return false;
    }

    const RunSettings& settings_;
    const ScheduleOptions& options_;
    ScheduleEvents& events_;
    WorkerPool* const reused_;
    std::vector<SelectedCheck> checks_;
    const std::shared_ptr<ResultChannel> channel_;
    StartAhead ahead_;
    const std::uint64_t workers_;
    const bool slow_notices_;
    const bool looks_for_limits_;
    // checks_[.. next_) have started.
    std::size_t next_ = 0;
    // Workers still in these when the run stops early are abandoned: their handles detach.
    RunningChecks running_;
    std::deque<PendingNotice> notices_;
    RunningApart apart_;
};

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
    return Scheduler(settings, std::move(checks), options, events, pool ? &*pool : nullptr).run();
}

MaybeIoError run_benchmarks(const RunSettings& settings, std::vector<SelectedCheck> benchmarks,
                            ScheduleEvents& events) {
    const ScheduleOptions one_at_a_time;
    return Scheduler(settings, std::move(benchmarks), one_at_a_time, events, nullptr).run();
}

}  // namespace tarnwick::runner
