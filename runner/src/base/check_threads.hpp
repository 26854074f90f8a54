#pragma once

#include <atomic>
#include <memory>

namespace runner {

// The threads of one check: its worker and every thread started from it, however started, share
// one record. A check still running when the run stops early is abandoned: its threads may go
// on, but the run's report and exit status are no longer theirs to touch.
struct CheckThreads {
    std::atomic<bool> abandoned{false};
};

using CheckThreadsRef = std::shared_ptr<CheckThreads>;

// The check the calling thread works for; empty outside any check.
void set_thread_check(CheckThreadsRef check);
CheckThreadsRef thread_check();

// Whether the calling thread works for an abandoned check. Safe in a signal handler.
bool thread_abandoned();

// Called wherever a thread is about to end the whole process (an abort, a fatal signal): a
// thread of an abandoned check stops for good instead, and the process ends as the run decided.
// Safe in a signal handler.
void stop_here_if_abandoned();

}  // namespace runner
