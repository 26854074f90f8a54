// Faults on the portable platform: SIGSEGV and SIGBUS end the process by their own signal,
// through the crash report that names the running checks. POSIX tells no thread where its stack
// and its guard page lie, so a stack overflow is not told apart from any other fault. Each
// registered thread has an alternate signal stack of its own, on which the handler runs, since
// an overflowed stack has no room left for it.

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/check_context.hpp"
#include "failure/crash.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

// The calling thread's alternate signal stack, null while it has none of ours.
constinit thread_local void* t_signal_stack = nullptr;

void on_fault(int signal, siginfo_t* /*info*/, void* /*context*/) {
    const int saved_errno = errno;
    // Whatever the fault, an abandoned check's thread must not end the process now.
    stop_here_if_abandoned();
    end_by_signal(signal);
    errno = saved_errno;
}

std::size_t signal_stack_size() {
    // SIGSTKSZ may be a question to the system rather than a constant.
    static const std::size_t size = [] {
        const long minimum = SIGSTKSZ;
        constexpr long wanted = 64L * 1024L;
        return static_cast<std::size_t>(minimum > wanted ? minimum : wanted);
    }();
    return size;
}

// Stacks whose threads have ended, linked through their first word, for the next threads: an
// allocation on each new thread would also give it a cache of the allocator's to build and tear
// down, which costs more than a short check. Process-wide since stacks outlive their threads;
// the fault handler never touches it.
constinit std::mutex g_spare_lock;
constinit void* g_spare = nullptr;

void*& spare_link(void* stack) {
    return *static_cast<void**>(stack);
}

void* take_signal_stack() {
    {
        const std::lock_guard<std::mutex> guard(g_spare_lock);
        if (g_spare != nullptr) {
            return std::exchange(g_spare, spare_link(g_spare));
        }
    }
    return std::malloc(signal_stack_size());
}

void give_alternate_stack() {
    if (t_signal_stack != nullptr) {
        return;
    }
    void* const memory = take_signal_stack();
    if (memory == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = signal_stack_size();
    stack.ss_flags = 0;
    stack_t previous{};
    if (sigaltstack(&stack, &previous) != 0) {
        release_signal_stack(memory);
        return;
    }
    if ((previous.ss_flags & SS_DISABLE) == 0) {
        // Someone else's stack was there first: theirs stays.
        if (sigaltstack(&previous, nullptr) == 0) {
            release_signal_stack(memory);
            return;
        }
    }
    t_signal_stack = memory;
}

}  // namespace

void install_overflow_handler() {
    for (const int signal : {SIGSEGV, SIGBUS}) {
        (void)install_where_default(signal, &on_fault);
    }
    give_alternate_stack();
}

void register_current_thread() {
    give_alternate_stack();
}

void* unregister_current_thread_keeping_stack() {
    return std::exchange(t_signal_stack, nullptr);
}

void release_signal_stack(void* stack) {
    if (stack == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> guard(g_spare_lock);
    spare_link(stack) = g_spare;
    g_spare = stack;
}

void rename_current_thread_for_overflow() {}

void unregister_current_thread() {
    void* const stack = unregister_current_thread_keeping_stack();
    if (stack == nullptr) {
        return;
    }
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    // Only a stack this thread no longer signals onto may be freed.
    if (sigaltstack(&disable, nullptr) == 0) {
        release_signal_stack(stack);
    }
}

}  // namespace tarnwick::runner::platform
