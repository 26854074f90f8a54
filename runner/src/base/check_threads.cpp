#include "base/check_threads.hpp"

#include <unistd.h>

#include <utility>

namespace runner {

namespace {

thread_local CheckThreadsRef t_check;
// The same record as a plain pointer, which a signal handler may read: the thread-local above
// has a destructor, and its first use may allocate.
thread_local const CheckThreads* t_check_for_signals = nullptr;

}  // namespace

void set_thread_check(CheckThreadsRef check) {
    t_check_for_signals = check.get();
    t_check = std::move(check);
}

CheckThreadsRef thread_check() {
    return t_check;
}

bool thread_abandoned() {
    const CheckThreads* check = t_check_for_signals;
    return check != nullptr && check->abandoned.load(std::memory_order_acquire);
}

void stop_here_if_abandoned() {
    if (!thread_abandoned()) {
        return;
    }
    for (;;) {
        pause();
    }
}

}  // namespace runner
