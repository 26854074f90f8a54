#include "failure/overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_identity.hpp"

namespace runner {

namespace {

struct GuardedThread {
    pid_t tid = 0;
    std::uintptr_t guard_start = 0;
    std::uintptr_t guard_end = 0;
    std::string name;  // empty: the thread has no name of its own
    void* alt_stack = nullptr;
    std::size_t alt_stack_size = 0;
};

// Process-wide because the fault handler can only find the faulting thread's guard range
// through global state. Guarded by a spin lock tagged with the holder's thread id, since a
// signal handler can neither wait on an ordinary lock nor tell who holds one.
constinit std::atomic<pid_t> g_table_owner{0};
constinit std::vector<GuardedThread>* g_table = nullptr;
// Whether the fault handler is ours; threads need an alternate signal stack only then.
constinit std::atomic<bool> g_handler_installed{false};

constexpr std::uint64_t HANDLER_LOCK_ATTEMPTS = 10'000'000;

enum class TableLock { Taken, HeldByThisThread, NotTaken };

TableLock lock_table(pid_t self, std::uint64_t attempts) {
    if (g_table_owner.load(std::memory_order_relaxed) == self) {
        return TableLock::HeldByThisThread;
    }
    for (std::uint64_t i = 0; i < attempts; ++i) {
        pid_t expected = 0;
        if (g_table_owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
            return TableLock::Taken;
        }
    }
    return TableLock::NotTaken;
}

void lock_table_outside_handler(pid_t self) {
    while (lock_table(self, HANDLER_LOCK_ATTEMPTS) == TableLock::NotTaken) {
    }
}

void unlock_table() {
    g_table_owner.store(0, std::memory_order_release);
}

// Only async-signal-safe calls from here on: write, sigaction, abort.
void write_raw(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(2, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void restore_default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void on_fault(int signal, siginfo_t* info, void* /*context*/) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address == 0) {
        // Not an overflow: let the fault recur and end the process by its own signal.
        restore_default_action(signal);
        return;
    }
    const pid_t self = current_thread_id();
    switch (lock_table(self, HANDLER_LOCK_ATTEMPTS)) {
        case TableLock::HeldByThisThread:
            write_raw(
                "fatal runtime error: a thread received SIGSEGV while modifying its stack "
                "overflow information, aborting\n");
            std::abort();
        case TableLock::NotTaken:
            write_raw("deadlock in SIGSEGV handler");
            restore_default_action(signal);
            return;
        case TableLock::Taken:
            break;
    }
    if (g_table != nullptr) {
        for (const GuardedThread& thread : *g_table) {
            if (thread.tid != self) {
                continue;
            }
            if (address >= thread.guard_start && address < thread.guard_end) {
                char digits[16];
                const auto end = std::to_chars(digits, digits + sizeof digits, thread.tid).ptr;
                write_raw("\nthread '");
                write_raw(thread.name.empty() ? std::string_view("<unknown>") : thread.name);
                write_raw("' (");
                write_raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
                write_raw(") has overflowed its stack\n");
                write_raw("fatal runtime error: stack overflow, aborting\n");
                std::abort();
            }
            break;
        }
    }
    unlock_table();
    restore_default_action(signal);
}

std::size_t page_size() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The pages just below the lowest usable address of the thread's stack. The C library puts a
// thread's guard there; the main thread reports none, but its stack cannot grow past its limit,
// so an overflow faults in the page below. The range also reaches one guard above the reported
// low end, in case a C library counts the guard inside the stack it reports.
void find_guard_range(GuardedThread& thread) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 &&
                       pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!known) {
        return;
    }
    guard = std::max(guard, page_size());
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    thread.guard_start = bottom - guard;
    thread.guard_end = bottom + guard;
}

// The handler needs a stack of its own: the thread's stack is exactly what has run out.
void give_alternate_stack(GuardedThread& thread) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;  // the thread has one already
    }
    const std::size_t page = page_size();
    const std::size_t wanted = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    const std::size_t size = (wanted + page - 1) / page * page;
    // One page more, left inaccessible below the stack, so that an overflow of the handler
    // itself faults instead of writing over other memory.
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return;
    }
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, size + page);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size + page);
        return;
    }
    thread.alt_stack = mapping;
    thread.alt_stack_size = size + page;
}

}  // namespace

void install_overflow_handler() {
    for (const int signal : {SIGSEGV, SIGBUS}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) {
            continue;
        }
        // Someone else's handler stays in charge of its signal.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_sigaction = &on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) == 0) {
            g_handler_installed.store(true);
        }
    }
    register_current_thread();
}

void register_current_thread() {
    GuardedThread thread;
    thread.tid = current_thread_id();
    const std::string_view name = current_thread_name();
    if (name != "<unnamed>") {
        thread.name = std::string(name);
    }
    find_guard_range(thread);
    if (g_handler_installed.load()) {
        give_alternate_stack(thread);
    }
    lock_table_outside_handler(thread.tid);
    if (g_table == nullptr) {
        g_table = new std::vector<GuardedThread>();
    }
    // A thread registered twice keeps its latest record (and the stack it already had).
    const auto found = std::find_if(g_table->begin(), g_table->end(),
                                    [&](const GuardedThread& t) { return t.tid == thread.tid; });
    if (found != g_table->end()) {
        if (thread.alt_stack == nullptr) {
            thread.alt_stack = found->alt_stack;
            thread.alt_stack_size = found->alt_stack_size;
        }
        *found = std::move(thread);
    } else {
        g_table->push_back(std::move(thread));
    }
    unlock_table();
}

void unregister_current_thread() {
    const pid_t self = current_thread_id();
    GuardedThread removed;
    lock_table_outside_handler(self);
    if (g_table != nullptr) {
        const auto found = std::find_if(g_table->begin(), g_table->end(),
                                        [&](const GuardedThread& t) { return t.tid == self; });
        if (found != g_table->end()) {
            std::iter_swap(found, g_table->end() - 1);
            removed = std::move(g_table->back());
            g_table->pop_back();
        }
    }
    unlock_table();
    if (removed.alt_stack != nullptr) {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(removed.alt_stack, removed.alt_stack_size);
    }
}

}  // namespace runner
