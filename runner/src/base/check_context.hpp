#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/byte_buffer.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// The threads of one check: its worker and every thread started from it, however started, share
// one record. A check still running when the run stops early is abandoned: its threads may go
// on, but the run's report and exit status are no longer theirs to touch. Until then, one of its
// threads may instead set out to end the process (a failure that cannot unwind, a fatal fault).
// Whichever comes first holds: a thread that has set out to end the process must not be stopped
// halfway, since it may already hold the standard handles for good.
struct CheckContext {
    CheckContext() = default;
    CheckContext(const CheckContext&) = delete;
    CheckContext& operator=(const CheckContext&) = delete;
    virtual ~CheckContext() = default;

    enum class Fate : std::uint8_t { Running, Abandoned, EndingProcess };
    std::atomic<Fate> fate{Fate::Running};

    // Called by the run as it stops without waiting for the check. False when one of the check's
    // threads has already set out to end the process: that end is then the run's too.
    [[nodiscard]] bool abandon();

    // The check's row, where the notice of an exception that escapes one of its started threads
    // points, since its throw site is unknown. Set before the check starts, read-only after.
    std::string row_file;
    std::uint32_t row_line = 0;
    std::uint32_t row_column = 0;
    SourceLocation row() const { return {row_file.c_str(), row_line, row_column}; }

    // A started thread that ends by a failure fails its check: the first such failure is kept
    // until the check's outcome is judged.
    void note_thread_failure(FailurePayload payload) {
        std::lock_guard guard(lock_);
        if (!thread_failure_) {
            thread_failure_ = std::move(payload);
        }
    }
    std::optional<FailurePayload> thread_failure() const {
        std::lock_guard guard(lock_);
        return thread_failure_;
    }

    // A failed expectation on any of the check's threads: the first one's payload judges the
    // check when its body ends.
    void note_expectation_failure(FailurePayload payload) {
        std::lock_guard guard(lock_);
        if (!expectation_failure_) {
            expectation_failure_ = std::move(payload);
        }
        steps_noted_.store(true, std::memory_order_release);
    }
    std::optional<FailurePayload> expectation_failure() const {
        if (!steps_noted_.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        std::lock_guard guard(lock_);
        return expectation_failure_;
    }

    // The check skipped itself at run time (the first skip's reason stands).
    void note_skip(std::string reason) {
        std::lock_guard guard(lock_);
        if (!skip_reason_) {
            skip_reason_ = std::move(reason);
        }
        steps_noted_.store(true, std::memory_order_release);
    }
    std::optional<std::string> skip_reason() const {
        if (!steps_noted_.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        std::lock_guard guard(lock_);
        return skip_reason_;
    }

    // The check's name, for what is written about it.
    std::string name;
    // The check has one result. Taken by the thread that delivers it: the worker as the check
    // returns, or a thread of the check that calls exit() before then.
    [[nodiscard]] bool claim_result() {
        return !result_claimed.exchange(true, std::memory_order_acq_rel);
    }
    // Set before a thread of the check that called exit() delivers the result: that thread never
    // comes back, so the run does not wait for the check's worker.
    std::atomic<bool> exit_called{false};
    // Whether fail() delivers a result: true for the checks the run starts on its own threads,
    // whose record is the worker's job.
    virtual bool delivers_results() const { return false; }
    // Delivers the check's result as failed with a message and its output.
    virtual void fail(std::string message, ByteBuffer output);

  private:
    mutable std::mutex lock_;
    std::optional<FailurePayload> thread_failure_;
    std::optional<FailurePayload> expectation_failure_;
    std::optional<std::string> skip_reason_;
    // Whether a failed expectation or a skip was noted: a check that passes, as most do, is
    // judged without taking the lock for them.
    std::atomic<bool> steps_noted_{false};
    std::atomic<bool> result_claimed{false};
};

using CheckThreadsRef = std::shared_ptr<CheckContext>;

// The check the calling thread works for; empty outside any check.
void set_thread_check(CheckThreadsRef check);
CheckThreadsRef thread_check();

// The check the calling thread works for, or null; for a signal handler, which may read the
// record but must not share it.
const CheckContext* thread_check_for_signals();

// Whether the calling thread works for an abandoned check. Safe in a signal handler.
bool thread_abandoned();

// Called by a thread about to end the whole process. False for a thread of an abandoned check,
// which must stop instead; otherwise the check can no longer be abandoned, and the thread goes
// on. Safe in a signal handler.
[[nodiscard]] bool claim_process_end();

// Called wherever a thread is about to end the whole process (an abort, a fatal signal): a
// thread of an abandoned check stops for good instead, and the process ends as the run decided.
// A paused thread must hold nothing the run needs to finish, so it is called only where the
// thread holds none of the runner's locks. Safe in a signal handler.
void stop_here_if_abandoned();

// Stops the calling thread for good. Safe in a signal handler.
[[noreturn]] void stop_thread_for_good();

// Called by the run as it ends the process itself: when a thread of a check has set out to end
// the process first (the run could not abandon that check), the process is that thread's to end,
// and the run waits for it, for at most ten seconds, rather than exit under it.
void wait_for_a_check_ending_the_process();

}  // namespace tarnwick::runner
