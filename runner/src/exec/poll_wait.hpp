#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tarnwick::runner {

// How long the run loop and a reused worker poll for their next hand-over before they sleep:
// about five microseconds (a pause takes some 40 ns on the machines measured). A trivial check
// is handed over and back in less, and waking a thread that slept costs more than that, most of
// all on a virtual machine; polling longer only takes the processor from the thread that would
// make the hand-over when the machine is busy.
inline constexpr std::uint32_t HAND_OVER_POLLS = 128;

inline void relax_while_polling() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Whether `ready` came true within `polls` polls.
template <class Ready>
bool poll_for(Ready&& ready, std::uint32_t polls = HAND_OVER_POLLS) {
    for (std::uint32_t i = 0; i < polls; ++i) {
        if (ready()) {
            return true;
        }
        relax_while_polling();
    }
    return ready();
}

inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

// How many threads it woke.
inline long futex_wake(std::atomic<std::uint32_t>& word, std::uint32_t count) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
                   std::min<std::uint32_t>(count, INT32_MAX), nullptr, nullptr, 0);
}

// A state two threads hand back and forth: one sets it, the other waits for it to change. The
// waiter polls first and then sleeps; the setter makes the system call that wakes it only when
// it sleeps.
class HandOverState {
  public:
    explicit HandOverState(std::uint32_t initial) : word_(initial) {}

    std::uint32_t load() const { return word_.load(std::memory_order_acquire); }

    void set(std::uint32_t value) {
        word_.store(value, std::memory_order_seq_cst);
        wake_sleepers();
    }

    bool change(std::uint32_t expected, std::uint32_t desired) {
        if (!word_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst)) {
            return false;
        }
        wake_sleepers();
        return true;
    }

    // Waits until the state is no longer `from`, and returns what it became.
    std::uint32_t await_change(std::uint32_t from) {
        (void)poll_for([&] { return load() != from; });
        std::uint32_t now = load();
        while (now == from) {
            // Announced before the last look, so that a setter either sees a sleeper to wake or
            // has already changed what that look sees.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (word_.load(std::memory_order_seq_cst) == from) {
                futex_wait(word_, from);
            }
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            now = load();
        }
        return now;
    }

  private:
    void wake_sleepers() {
        if (sleepers_.load(std::memory_order_seq_cst) != 0) {
            futex_wake(word_, INT32_MAX);
        }
    }

    std::atomic<std::uint32_t> word_;
    std::atomic<std::uint32_t> sleepers_{0};
};

// Wakes threads that wait for work to appear. A waiter reads the count, looks for work once
// more, and sleeps only while the count is still what it read, so an announcement between its look
// and its sleep is never missed. A wake makes the system call only when someone sleeps.
class Doorbell {
  public:
    std::uint32_t count() const { return rings_.load(std::memory_order_seq_cst); }

    void wait(std::uint32_t seen) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (rings_.load(std::memory_order_seq_cst) == seen) {
            futex_wait(rings_, seen);
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // What no waiter that reads the count after it then sleeps through.
    void announce() { rings_.fetch_add(1, std::memory_order_seq_cst); }

    // Wakes at most `waiters` of those asleep since an announcement; whether it woke any.
    bool wake(std::uint32_t waiters) {
        if (sleepers_.load(std::memory_order_seq_cst) != 0) {
            return futex_wake(rings_, waiters) > 0;
        }
        return false;
    }

  private:
    std::atomic<std::uint32_t> rings_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace tarnwick::runner
