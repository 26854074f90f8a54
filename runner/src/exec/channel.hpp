#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "exec/poll_wait.hpp"
#include "model/result.hpp"

namespace tarnwick::runner {

// Where workers deliver their results: unbounded, many senders, one receiver (the run loop).
// Senders never block, so a worker that outlives an abandoned run still finishes cleanly.
class ResultChannel {
  public:
    using Clock = std::chrono::steady_clock;

    ResultChannel() = default;
    // With `poll_first`, a receiver polls a while before it sleeps: for workers that hand results
    // over within microseconds (exec/poll_wait.hpp).
    explicit ResultChannel(bool poll_first) : poll_first_(poll_first) {}

    // Called on the receiving side before a check starts: makes room for its result, so that a
    // worker sending it allocates nothing (its first allocation would set up the C library's
    // allocator for its thread, which costs more than a short check itself).
    void expect_result() {
        std::lock_guard guard(lock_);
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
        ++expected_;
        queue_.reserve(queue_.size() + expected_);
    }

    void send(CompletedCheck completed) {
        {
            std::lock_guard guard(lock_);
            if (expected_ > 0) {
                --expected_;
            }
            queue_.push_back(std::move(completed));
            queued_.store(queue_.size() - head_, std::memory_order_release);
        }
        arrivals_.word().fetch_add(1, std::memory_order_seq_cst);
        (void)arrivals_.wake_one();
    }

    CompletedCheck receive() { return *wait_for_result(std::nullopt); }

    // Waits until a result arrives or the deadline passes; a passed deadline still takes a
    // result that is already waiting.
    std::optional<CompletedCheck> receive_until(Clock::time_point deadline) {
        return wait_for_result(deadline);
    }

  private:
    CompletedCheck pop() {
        CompletedCheck front = std::move(queue_[head_]);
        ++head_;
        queued_.store(queue_.size() - head_, std::memory_order_relaxed);
        return front;
    }

    // The receiver sleeps on the count of arrivals rather than on a condition variable: a
    // condition variable's waiter takes its lock back marked as contended, so every wake-up
    // would cost one more system call to release it.
    std::optional<CompletedCheck> wait_for_result(std::optional<Clock::time_point> deadline) {
        poll_until_queued();
        for (;;) {
            const std::uint32_t seen = arrivals_.word().load(std::memory_order_seq_cst);
            {
                std::lock_guard guard(lock_);
                if (head_ != queue_.size()) {
                    return pop();
                }
            }
            if (deadline && Clock::now() >= *deadline) {
                return std::nullopt;
            }
            arrivals_.wait(seen, deadline);
        }
    }

    void poll_until_queued() const {
        if (poll_first_) {
            (void)poll_for([&] { return queued_.load(std::memory_order_acquire) != 0; });
        }
    }

    const bool poll_first_ = false;
    // How many results wait, for polling without the lock.
    std::atomic<std::size_t> queued_{0};

    // Results sent so far, wrapping; the word the receiver sleeps on.
    WaitWord arrivals_;

    std::mutex lock_;
    // Results waiting are queue_[head_ ..]; the spent front is dropped on the receiving side.
    std::vector<CompletedCheck> queue_;
    std::size_t head_ = 0;
    // Results expected and not yet sent.
    std::size_t expected_ = 0;
};

using ResultSender = std::shared_ptr<ResultChannel>;

}  // namespace tarnwick::runner
