#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick::runner {

// Told, from inside the handler of a fault (or an abort, or a failed allocation) that is about to
// end the process, why the process ends and which checks were running then, so that what it
// keeps for the run (a report file) can still be completed. It runs in a signal handler, maybe on
// an alternate stack: only async-signal-safe work (writes to descriptors opened before, fixed
// buffers, no allocation, no lock that a thread of the run may hold). `cause` is plain ASCII with
// nothing to escape in XML or JSON ("signal 11 (SIGSEGV)", "memory allocation of 64 bytes
// failed"); `running` holds the checks' names, and both stay valid only during the call.
using CrashListener = void (*)(void* context, std::string_view cause,
                               std::span<const std::string_view> running);

// Listeners are few (one per report file) and fixed slots hold them, so that the handler reads
// them without a lock. Added and removed on the main thread, outside any run of checks. False
// when every slot is taken.
[[nodiscard]] bool add_crash_listener(CrashListener listener, void* context);
void remove_crash_listener(CrashListener listener, void* context);

// Calls every listener once, in the order they were added; a second call (a fault inside a
// listener, a second thread's fault) calls none.
void notify_crash(std::string_view cause, std::span<const std::string_view> running);

}  // namespace tarnwick::runner
