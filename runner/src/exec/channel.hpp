#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "model/result.hpp"

namespace runner {

// Where workers deliver their results: unbounded, many senders, one receiver (the run loop).
// Senders never block, so a worker that outlives an abandoned run still finishes cleanly.
class ResultChannel {
  public:
    using Clock = std::chrono::steady_clock;

    void send(CompletedCheck completed) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(completed));
        }
        ready_.notify_one();
    }

    CompletedCheck receive() {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return !queue_.empty(); });
        return pop();
    }

    // Waits until a result arrives or the deadline passes; a passed deadline still takes a
    // result that is already waiting.
    std::optional<CompletedCheck> receive_until(Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        if (!ready_.wait_until(guard, deadline, [&] { return !queue_.empty(); })) {
            return std::nullopt;
        }
        return pop();
    }

  private:
    CompletedCheck pop() {
        CompletedCheck front = std::move(queue_.front());
        queue_.pop_front();
        return front;
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<CompletedCheck> queue_;
};

using ResultSender = std::shared_ptr<ResultChannel>;

}  // namespace runner
