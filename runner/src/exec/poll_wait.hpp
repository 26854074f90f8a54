#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/platform.hpp"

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

// A 32-bit word that threads sleep on until it changes: the one way the run loop and the
// reused workers wait for each other. A waiter announces itself before its last look at the
// word, so that whoever changes the word either sees a sleeper to wake or has already changed
// what that look sees; a wake costs a system call only while someone sleeps.
class WaitWord {
  public:
    explicit WaitWord(std::uint32_t initial = 0) : word_(initial) {}

    std::atomic<std::uint32_t>& word() { return word_; }
    const std::atomic<std::uint32_t>& word() const { return word_; }

    // Sleeps while the word still holds `seen`, until a wake or the deadline passes; may also
    // come back early. The caller looks again.
    void wait(std::uint32_t seen,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (word_.load(std::memory_order_seq_cst) == seen) {
            platform::wait_on(word_, seen, deadline);
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // Whether it woke a thread that slept on the word.
    bool wake_one() {
        return sleepers_.load(std::memory_order_seq_cst) != 0 && platform::wake_one(word_);
    }

    void wake_all() {
        if (sleepers_.load(std::memory_order_seq_cst) != 0) {
            platform::wake_all(word_);
        }
    }

  private:
    std::atomic<std::uint32_t> word_;
    std::atomic<std::uint32_t> sleepers_{0};
};

// A state two threads hand back and forth: one sets it, the other waits for it to change. The
// waiter polls first and then sleeps; the setter makes the system call that wakes it only when
// it sleeps.
class HandOverState {
  public:
    explicit HandOverState(std::uint32_t initial) : state_(initial) {}

    std::uint32_t load() const { return state_.word().load(std::memory_order_acquire); }

    void set(std::uint32_t value) {
        state_.word().store(value, std::memory_order_seq_cst);
        state_.wake_all();
    }

    bool change(std::uint32_t expected, std::uint32_t desired) {
        if (!state_.word().compare_exchange_strong(expected, desired, std::memory_order_seq_cst)) {
            return false;
        }
        state_.wake_all();
        return true;
    }

    // Waits until the state is no longer `from`, and returns what it became.
    std::uint32_t await_change(std::uint32_t from) {
        (void)poll_for([&] { return load() != from; });
        std::uint32_t now = load();
        while (now == from) {
            state_.wait(from);
            now = load();
        }
        return now;
    }

  private:
    WaitWord state_;
};

// Wakes threads that wait for work to appear. A waiter reads the count, looks for work once
// more, and sleeps only while the count is still what it read, so an announcement between its look
// and its sleep is never missed. A wake makes the system call only when someone sleeps.
class Doorbell {
  public:
    std::uint32_t count() const { return rings_.word().load(std::memory_order_seq_cst); }

    void wait(std::uint32_t seen) { rings_.wait(seen); }

    // What no waiter that reads the count after it then sleeps through.
    void announce() { rings_.word().fetch_add(1, std::memory_order_seq_cst); }

    // Wakes one of those asleep since an announcement; whether it woke one.
    bool wake_one() { return rings_.wake_one(); }
    // Wakes all of them.
    void wake_all() { rings_.wake_all(); }

  private:
    WaitWord rings_;
};

}  // namespace tarnwick::runner
