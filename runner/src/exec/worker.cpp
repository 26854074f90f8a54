#include "exec/worker.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "base/capture.hpp"
#include "base/here.hpp"
#include "base/number.hpp"
#include "base/page_size.hpp"
#include "base/text.hpp"
#include "base/thread_identity.hpp"
#include "exec/check_run.hpp"
#include "exec/judge.hpp"
#include "exec/worker_count.hpp"
#include "failure/catch.hpp"
#include "failure/crash.hpp"
#include "failure/scope_lines.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"
#include "tarnwick/runner/bench.hpp"

namespace tarnwick::runner {

namespace {

constexpr std::size_t DEFAULT_STACK_SIZE = std::size_t{2} * 1024 * 1024;
constexpr std::size_t SMALLEST_STACK_SIZE = std::size_t{16} * 1024;

constexpr std::string_view UNCAUGHT_THREAD_FAILURE =
    "a thread the runner did not start failed while this check ran";

// MIN_STACK as the process's settings read it, absent for the default.
std::optional<std::uint64_t>& asked_stack_size() {
    static std::optional<std::uint64_t> asked;
    return asked;
}

std::size_t resolve_stack_size() {
    std::size_t size = DEFAULT_STACK_SIZE;
    if (const std::optional<std::uint64_t> asked = asked_stack_size()) {
        size = static_cast<std::size_t>(*asked);
    }
    // glibc asks sysconf, which answers -1 when it has no figure: our own floor then decides.
    const long system_minimum = PTHREAD_STACK_MIN;
    const std::size_t minimum = std::max(
        system_minimum > 0 ? static_cast<std::size_t>(system_minimum) : 0, SMALLEST_STACK_SIZE);
    size = std::max(size, minimum);
    pthread_attr_t probe;
    if (pthread_attr_init(&probe) == 0) {
        if (pthread_attr_setstacksize(&probe, size) == EINVAL) {
            const std::size_t page = page_size();
            const std::size_t rounded = (size + page - 1) / page * page;
            // Rounding up can only overflow for a size no thread could get anyway.
            size = rounded >= size ? rounded : size;
        }
        pthread_attr_destroy(&probe);
    }
    return size;
}

// Puts the line that says which case failed ahead of its output. Out of line, so that the frame
// of every check's worker stays as small as it was: checks run on stacks as small as 16 KiB.
[[gnu::noinline]] void lead_with_case_line(const CheckDescriptor& check, ByteBuffer& output) {
    ByteBuffer led("case: ");
    led += check.case_text;
    led += "\n";
    led += output.view();
    output = std::move(led);
}

// The notice the capture noted as its last, copied out of the output it lies in.
std::optional<FailureNotice> noted_notice(const ByteBuffer& output,
                                          const std::optional<CaptureBuffer::NoticePlace>& place) {
    const std::string_view bytes = output.view();
    if (!place || place->begin > place->message_begin ||
        place->message_begin > place->message_end || place->message_end > bytes.size()) {
        return std::nullopt;
    }
    return FailureNotice{
        std::string(bytes.substr(place->begin)),
        std::string(bytes.substr(place->message_begin, place->message_end - place->message_begin))};
}

// `row` is the check's own row, where the notice of a failure with no raise site of its own
// points.
std::optional<FailurePayload> run_body(const CheckDescriptor& check, const SourceLocation& row) {
    // A check that must fail has its reason judged against what it expects; only a failure
    // nobody expected needs a notice to show why.
    const SourceLocation* reason_at =
        check.expected_failure.kind == ExpectedFailure::NotExpected ? &row : nullptr;
    if (check.body != nullptr) {
        return call_check_body(check.body, reason_at);
    }
    if (check.case_body != nullptr) {
        return call_case_body(check.case_body, check.case_index, reason_at);
    }
    if (check.bench != nullptr) {
        // A benchmark run as a plain check: its routine once, unmeasured.
        return call_check_routine(
            [&] {
                Bencher bencher(Bencher::Mode::Once);
                check.bench(bencher);
            },
            reason_at);
    }
    return std::nullopt;
}

// A check that skipped itself and failed nothing is ignored, with the skip's reason; otherwise
// its outcome is judged.
CheckResult judged(const CheckRun& job, const std::optional<FailurePayload>& payload,
                   std::optional<Duration> exec_time) {
    if (!payload) {
        if (std::optional<std::string> reason = job.skip_reason()) {
            return CheckResult::skipped(std::move(*reason));
        }
    }
    return judge_outcome(job.check.descriptor, payload, job.timing, exec_time);
}

// What the check's run comes to, judged out of line: the payloads it weighs stay off the frame
// that hands the record over.
[[gnu::noinline]] CheckResult run_outcome(
    CheckRun& job, std::optional<FailurePayload>& payload,
    const std::optional<std::chrono::steady_clock::time_point>& started,
    std::size_t uncaught_before, std::optional<Duration>& exec_time) {
    // A failed expectation came first, whatever ended the body after it.
    std::optional<FailurePayload> expectation = job.expectation_failure();
    if (expectation) {
        payload = expectation;
    }
    if (!payload) {
        // A thread the check started failed, and the check would otherwise pass.
        payload = job.thread_failure();
    }
    if (!payload && uncaught_thread_failures() != uncaught_before) {
        // Which check such a thread worked for is unknown; every check it ran beside fails.
        payload = FailurePayload::from_text(std::string(UNCAUGHT_THREAD_FAILURE));
    }
    if (started) {
        exec_time = Duration::from_chrono(std::chrono::steady_clock::now() - *started);
    }
    (void)take_thread_capture();
    CheckResult result = judged(job, payload, exec_time);
    if (expectation && result.kind == CheckResult::Failed) {
        result.failure_message = std::move(expectation->text);
    }
    return result;
}

// Hands the check's record to the run, out of line as well: the record, what the capture gives
// up and the notice copied from it are large, and under the address sanitizer each has its
// redzones.
[[gnu::noinline]] void hand_over(CheckRun& job, CheckResult& result,
                                 const std::optional<Duration>& exec_time) {
    const CheckDescriptor& check = job.check.descriptor;
    CaptureBuffer::Taken captured = job.captured.take_with_notice();
    std::optional<FailureNotice> notice =
        captured.notice ? noted_notice(captured.bytes, captured.notice) : std::nullopt;
    if (!check.case_text.empty() && result.is_failure() && job.capture) {
        lead_with_case_line(check, captured.bytes);
    }
    // Built where it is passed: a record of a check is large, and each move of it costs.
    job.deliver(CompletedCheck{job.check.id,
                               check,
                               std::move(result),
                               exec_time,
                               std::move(captured.bytes),
                               std::nullopt,
                               {},
                               std::move(notice)});
}

// Everything after the body, out of line: its locals stay off the stack the body runs on,
// which is as small as MIN_STACK says. Judging and handing over are two calls one after the
// other, so that the deepest point of the worker's stack holds the frame of only one of them.
[[gnu::noinline]] void deliver_outcome(CheckRun& job, std::optional<FailurePayload> payload,
                                       std::optional<std::chrono::steady_clock::time_point> started,
                                       std::size_t uncaught_before) {
    std::optional<Duration> exec_time;
    CheckResult result = run_outcome(job, payload, started, uncaught_before, exec_time);
    // A thread of the check that called exit() may have delivered its result already.
    if (job.claim_result()) {
        hand_over(job, result, exec_time);
    }
    job.sent = true;
}

void run_worker_body(CheckRun& job) {
    const CheckDescriptor& check = job.check.descriptor;
    if (job.capture) {
        set_thread_capture(job.buffer());
    }
    std::optional<std::chrono::steady_clock::time_point> started;
    if (job.timing) {
        started = std::chrono::steady_clock::now();
    }
    const std::size_t uncaught_before = uncaught_thread_failures();
    // What an earlier check on this thread kept of the scopes a throw found open is not this
    // check's.
    forget_thrown_scopes();
    const SourceLocation row = job.row();
    std::optional<FailurePayload> payload;
    {
        // Named if the process crashes while the body runs.
        const NamedOnCrash named(job.name);
        payload = run_body(check, row);
    }
    deliver_outcome(job, std::move(payload), started, uncaught_before);
}

// What a worker thread takes on for its whole life, given back also when it ends early
// (pthread_exit, cancellation).
class WorkerLife {
  public:
    explicit WorkerLife(const std::shared_ptr<CheckRun>& job) : job_(*job) {
        set_current_thread_name(job_.check.descriptor.name);
        platform::register_current_thread();
        set_thread_check(job);
    }
    WorkerLife(const WorkerLife&) = delete;
    WorkerLife& operator=(const WorkerLife&) = delete;
    ~WorkerLife() {
        (void)take_thread_capture();
        set_thread_check(nullptr);
        job_.signal_stack = platform::unregister_current_thread_keeping_stack();
    }

  private:
    CheckRun& job_;
};

// The run waits for one result per check; a worker that broke down before sending still owes it
// one. Out of line, so that this record stays off the frame that is live while the check runs.
[[gnu::noinline, gnu::cold]] void deliver_broken_down(CheckRun& job) {
    job.deliver(CompletedCheck{
        job.check.id, job.check.descriptor, CheckResult::failed(), std::nullopt, {}});
}

// The check's part of a worker thread's life, on whichever thread runs it.
void run_job(CheckRun& job) {
    const auto failure = call_catching([&] { run_worker_body(job); });
    if (failure) {
        if (job.sent) {
            job.ended_by_failure.store(true);
        } else if (job.claim_result()) {
            deliver_broken_down(job);
        }
    }
}

void* worker_main(void* raw) {
    const std::shared_ptr<CheckRun> job = std::move(static_cast<CheckRun*>(raw)->worker_share);
    const WorkerLife life(job);
    run_job(*job);
    return nullptr;
}

// The text of a system error as the notice shows it.
std::string os_error_text(int code) {
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

void run_benchmark_here(CheckRun& job) {
    const CheckDescriptor& check = job.check.descriptor;
    if (job.capture) {
        set_thread_capture(job.buffer());
    }
    Bencher bencher(Bencher::Mode::Measure);
    const SourceLocation row = job.row();
    std::optional<FailurePayload> payload;
    {
        const NamedOnCrash named(job.name);
        payload = call_check_routine([&] { check.bench(bencher); }, &row);
    }
    if (std::optional<FailurePayload> expected = job.expectation_failure()) {
        payload = std::move(expected);
    }
    (void)take_thread_capture();
    CheckResult result = payload || !job.skip_reason()
                             ? judge_outcome(check, payload, std::nullopt, std::nullopt)
                             : CheckResult::skipped(*job.skip_reason());
    if (result.kind == CheckResult::Passed) {
        result.kind = CheckResult::Benchmarked;
        result.samples =
            BenchSamples{bencher.median_ns(), bencher.spread_ns(), bencher.mib_per_second()};
    }
    if (job.claim_result()) {
        CaptureBuffer::Taken captured = job.captured.take_with_notice();
        std::optional<FailureNotice> notice = noted_notice(captured.bytes, captured.notice);
        job.deliver(CompletedCheck{job.check.id,
                                   check,
                                   std::move(result),
                                   std::nullopt,
                                   std::move(captured.bytes),
                                   std::nullopt,
                                   {},
                                   std::move(notice)});
    }
}

// A check run on the calling thread works for its check there while it runs.
template <typename Run>
void run_here(const std::shared_ptr<CheckRun>& job, Run run) {
    set_thread_check(job);
    run(*job);
    set_thread_check(nullptr);
}

}  // namespace

bool OwnThread::wait() {
    pthread_join(thread, nullptr);
    // The thread is gone, and with it the last use of its alternate signal stack.
    platform::release_signal_stack(std::exchange(job->signal_stack, nullptr));
    return job->ended_by_failure.load();
}

void OwnThread::give_up() {
    pthread_detach(thread);
}

void finish_worker(std::optional<WorkerHandle>& worker, CompletedCheck& completed) {
    if (worker && worker->join() && completed.result.kind == CheckResult::Passed) {
        completed.result = CheckResult::failed_with("panicked after reporting success");
    }
}

void settle_worker_stack_size(std::optional<std::uint64_t> asked) {
    asked_stack_size() = asked;
}

std::size_t worker_stack_size() {
    // Resolved once: every worker of the process gets the same stack.
    static const std::size_t size = resolve_stack_size();
    return size;
}

bool runs_on_worker_thread(const RunSettings& settings, bool report_as_ignored,
                           const CheckDescriptor& check) {
    return !report_as_ignored && !check.ignore &&
           !(check.is_benchmark() && settings.run_benchmarks) && !check.is_death_check() &&
           execution_mode(settings) == ExecutionMode::InProcess;
}

std::shared_ptr<CheckRun> make_check_run(const RunSettings& settings, SelectedCheck check,
                                         const ResultSender& sender) {
    auto job = std::make_shared<CheckRun>();
    job->capture = !settings.capture_disabled;
    job->timing = settings.timing;
    job->sender = sender;
    job->check = std::move(check);
    job->row_file = job->check.descriptor.source_path;
    job->row_line = static_cast<std::uint32_t>(job->check.descriptor.start_line);
    job->row_column = static_cast<std::uint32_t>(job->check.descriptor.start_col);
    job->name = job->check.descriptor.name;
    return job;
}

std::optional<WorkerHandle> start_in_process(const RunSettings& settings, SelectedCheck check,
                                             const ResultSender& sender, ReusedWorkers* reused) {
    const std::shared_ptr<CheckRun> job = make_check_run(settings, std::move(check), sender);
    if (job->check.descriptor.is_benchmark() && settings.run_benchmarks) {
        run_here(job, run_benchmark_here);
        return std::nullopt;
    }
    sender->expect_result();
    if (reused != nullptr) {
        if (auto handle = reused->take(job)) {
            return handle;
        }
    }
    job->worker_share = job;
    const int rc = start_worker_thread(&job->own_thread.thread, worker_main, job.get());
    if (rc == 0) {
        return WorkerHandle(std::shared_ptr<RunningWorker>(job, &job->own_thread), job);
    }
    job->worker_share.reset();
    if (rc == EAGAIN) {
        // No thread for now: run the check here, capturing through this thread's slot.
        run_here(job, run_worker_body);
        return std::nullopt;
    }
    raise_failure(
        FailurePayload::from_text("failed to spawn thread to run test: " + os_error_text(rc)),
        here(), /*composed=*/true);
}

int start_worker_thread(pthread_t* thread, void* (*routine)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, worker_stack_size());
    pthread_attr_setguardsize(&attr, page_size());
    const int rc = platform::start_runner_thread(thread, &attr, routine, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

void run_job_on_reused_thread(const std::shared_ptr<CheckRun>& job) {
    set_current_thread_notice_name(job->check.descriptor.name);
    // An overflow message names the check the thread runs now.
    platform::rename_current_thread_for_overflow();
    set_thread_check(job);
    run_job(*job);
    (void)take_thread_capture();
    set_thread_check(nullptr);
}

}  // namespace tarnwick::runner
