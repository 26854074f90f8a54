#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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
                syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE,
                        from, nullptr, nullptr, 0);
            }
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            now = load();
        }
        return now;
    }

  private:
    void wake_sleepers() {
        if (sleepers_.load(std::memory_order_seq_cst) != 0) {
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE,
                    INT32_MAX, nullptr, nullptr, 0);
        }
    }

    std::atomic<std::uint32_t> word_;
    std::atomic<std::uint32_t> sleepers_{0};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

}  // namespace tarnwick::runner
