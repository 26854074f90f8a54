// Waiting on a word, on both platforms: std::atomic::wait without a deadline; with one, a
// condition variable, since the standard's wait has no deadline. Every wake notifies both. A
// wait on the kernel's futex directly bought nothing measurable over it (bench/README.md).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

// Process-wide: one condition variable serves every word waited on with a deadline; a wake
// cannot tell whose word changed, so it wakes them all and each looks at its own word again.
constinit std::mutex g_deadline_lock;
std::condition_variable g_deadline_waiters;

}  // namespace

void wait_on(std::atomic<std::uint32_t>& word, std::uint32_t expected,
             std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        word.wait(expected);
        return;
    }
    std::unique_lock<std::mutex> lock(g_deadline_lock);
    // The waker changes the word before it takes the lock to notify, so a change made before
    // this look is seen here, and one made after it reaches the wait below.
    if (word.load() == expected) {
        (void)g_deadline_waiters.wait_until(lock, *deadline);
    }
}

bool wake_one(std::atomic<std::uint32_t>& word) {
    word.notify_one();
    { const std::lock_guard<std::mutex> lock(g_deadline_lock); }
    g_deadline_waiters.notify_all();
    return true;
}

void wake_all(std::atomic<std::uint32_t>& word) {
    word.notify_all();
    { const std::lock_guard<std::mutex> lock(g_deadline_lock); }
    g_deadline_waiters.notify_all();
}

}  // namespace tarnwick::runner::platform
