#include <atomic>

#include "exec/process_exit.hpp"
#include "platform/platform.hpp"

// The link renames every call of exit() to __wrap_exit; __real_exit is the C library's own.
extern "C" [[noreturn]] void real_exit(int status) asm("__real_exit");

namespace tarnwick::runner::platform {

namespace {

// Process-wide: set once the run starts its checks, and never cleared, so that a thread a check
// left behind cannot end the process with a status of its own while the run ends.
constinit std::atomic<bool> g_guarded{false};

}  // namespace

void guard_exit() {
    g_guarded.store(true);
}

}  // namespace tarnwick::runner::platform

extern "C" [[noreturn]] void wrap_exit(int status) asm("__wrap_exit");

void wrap_exit(int status) {
    if (tarnwick::runner::platform::g_guarded.load()) {
        tarnwick::runner::check_exit_call(status);
    }
    real_exit(status);
}
