#include "base/check_context.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>

#include <utility>

#include "base/plain_shared_slot.hpp"

namespace tarnwick::runner {

namespace {

// Emptied by every thread that fills it before the thread ends.
constinit thread_local PlainSharedSlot<CheckContext> t_check;
// The same record as a plain pointer, which a signal handler may read.
constinit thread_local CheckContext* t_check_for_signals = nullptr;

using Fate = CheckContext::Fate;
// Read and written from signal handlers.
static_assert(std::atomic<Fate>::is_always_lock_free);

// Process-wide: set once a check's thread has taken the end of the process for itself, which
// from then on no run may take from it.
constinit std::atomic<bool> g_check_ending_process{false};

}  // namespace

// By value because an override keeps both; a record that delivers no result drops them.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CheckContext::fail(std::string /*message*/, ByteBuffer /*output*/) {}

bool CheckContext::abandon() {
    Fate expected = Fate::Running;
    return fate.compare_exchange_strong(expected, Fate::Abandoned, std::memory_order_acq_rel) ||
           expected == Fate::Abandoned;
}

void set_thread_check(CheckThreadsRef check) {
    t_check_for_signals = check.get();
    t_check.set(std::move(check));
}

CheckThreadsRef thread_check() {
    return t_check.share();
}

const CheckContext* thread_check_for_signals() {
    return t_check_for_signals;
}

bool thread_abandoned() {
    const CheckContext* check = t_check_for_signals;
    return check != nullptr && check->fate.load(std::memory_order_acquire) == Fate::Abandoned;
}

bool claim_process_end() {
    CheckContext* check = t_check_for_signals;
    if (check == nullptr) {
        return true;
    }
    Fate expected = Fate::Running;
    if (check->fate.compare_exchange_strong(expected, Fate::EndingProcess,
                                            std::memory_order_acq_rel)) {
        g_check_ending_process.store(true, std::memory_order_release);
        return true;
    }
    return expected == Fate::EndingProcess;
}

void wait_for_a_check_ending_the_process() {
    constexpr int STEPS = 1000;
    const timespec step{0, 10'000'000};
    for (int i = 0; i < STEPS && g_check_ending_process.load(std::memory_order_acquire); ++i) {
        nanosleep(&step, nullptr);
    }
}

void stop_here_if_abandoned() {
    if (!claim_process_end()) {
        stop_thread_for_good();
    }
}

void stop_thread_for_good() {
    for (;;) {
        pause();
    }
}

}  // namespace tarnwick::runner
