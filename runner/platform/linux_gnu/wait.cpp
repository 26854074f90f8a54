#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/platform.hpp"

// Waiting on a word is the kernel's futex: no lock to take back after a wake-up, and a wake that
// finds nobody asleep returns at once.
namespace tarnwick::runner::platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* address(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

long wake(std::atomic<std::uint32_t>& word, int count) {
    return syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

void wait_on(std::atomic<std::uint32_t>& word, std::uint32_t expected,
             std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
        return;
    }
    // An absolute time on the monotonic clock, which is the steady clock.
    const auto since = deadline->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<std::time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    syscall(SYS_futex, address(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &at, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

bool wake_one(std::atomic<std::uint32_t>& word) {
    return wake(word, 1) > 0;
}

void wake_all(std::atomic<std::uint32_t>& word) {
    (void)wake(word, INT_MAX);
}

}  // namespace tarnwick::runner::platform
