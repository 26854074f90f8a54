#include "failure/overflow.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/check_threads.hpp"
#include "base/page_size.hpp"
#include "base/text.hpp"
#include "base/thread_identity.hpp"

namespace runner {

namespace {

struct GuardedThread {
    pid_t tid = 0;
    // An address inside the thread's stack. The guard range is only worked out from it when a
    // fault needs it: asking the C library for a thread's stack costs a processor-affinity query
    // per thread, and finding the main stack means reading the process's memory map, both far
    // more than a short check itself.
    std::uintptr_t stack_address = 0;
    bool main_stack = false;
    std::string name;  // empty: the thread has no name of its own
    void* alt_stack = nullptr;
    std::size_t alt_stack_size = 0;
};

struct GuardRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// Process-wide because the fault handler can only find the faulting thread's guard range
// through global state. Guarded by a spin lock tagged with the holder's thread id, since a
// signal handler can neither wait on an ordinary lock nor tell who holds one.
constinit std::atomic<pid_t> g_table_owner{0};
constinit std::vector<GuardedThread>* g_table = nullptr;
// Whether the fault handler is ours; threads need an alternate signal stack only then.
constinit std::atomic<bool> g_handler_installed{false};

// Alternate signal stacks of threads that have ended, handed to the next threads that start.
// Mapping and protecting a fresh stack for every check's thread, and unmapping it after, costs
// more than a short check itself. Process-wide because the stacks outlive the threads that had
// them; the fault handler never touches this list, so an ordinary lock guards it.
struct SpareStack {
    void* mapping = nullptr;
    std::size_t size = 0;
};
constinit std::mutex g_spare_lock;
constinit std::vector<SpareStack>* g_spare_stacks = nullptr;

std::optional<SpareStack> take_spare_stack() {
    const std::lock_guard<std::mutex> guard(g_spare_lock);
    if (g_spare_stacks == nullptr || g_spare_stacks->empty()) {
        return std::nullopt;
    }
    const SpareStack spare = g_spare_stacks->back();
    g_spare_stacks->pop_back();
    return spare;
}

void keep_spare_stack(SpareStack spare) {
    const std::lock_guard<std::mutex> guard(g_spare_lock);
    if (g_spare_stacks == nullptr) {
        g_spare_stacks = new std::vector<SpareStack>();
    }
    g_spare_stacks->push_back(spare);
}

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

// The guard reaches from `guard_start` to one page above `low`, the lowest address the stack may
// use: the fault of an overflow lands just below it, and a C library may count its guard inside
// the stack it reports.
GuardRange guard_around(std::uintptr_t low, std::uintptr_t guard_start) {
    return {guard_start, low + page_size()};
}

// A mapping of /proc/self/maps, with the one just below it.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t previous_end = 0;  // end of the nearest mapping below
    std::uintptr_t below_start = 0;   // of the mapping just below, when one ends where this starts
    bool below_inaccessible = false;  // that mapping allows no access: a guard
};

// Finds the mapping that holds `address`, or with `address` 0 the one labelled "[stack]", in
// /proc/self/maps with plain reads and no allocation, since this runs in the fault handler.
bool find_mapping(std::uintptr_t address, Mapping& found) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    constexpr std::string_view LABEL = "[stack]";
    char buffer[1024];
    std::uintptr_t line_start = 0;
    std::uintptr_t line_end = 0;
    std::uintptr_t previous_start = 0;
    std::uintptr_t previous_end = 0;
    bool previous_inaccessible = false;
    bool inaccessible = false;
    int field = 0;         // 0: start address, 1: end address, 2: the rest of the line
    std::size_t rest = 0;  // bytes of the line seen after the end address
    char tail[LABEL.size()] = {};
    std::size_t tail_size = 0;
    bool done = false;
    while (!done) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n && !done; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                const bool hit = address != 0 ? address >= line_start && address < line_end
                                              : tail_size == LABEL.size() &&
                                                    std::string_view(tail, tail_size) == LABEL;
                if (hit) {
                    found.start = line_start;
                    found.end = line_end;
                    found.previous_end = previous_end;
                    if (previous_end == line_start) {
                        found.below_start = previous_start;
                        found.below_inaccessible = previous_inaccessible;
                    }
                    done = true;
                }
                previous_start = line_start;
                previous_end = line_end;
                previous_inaccessible = inaccessible;
                line_start = line_end = 0;
                field = 0;
                rest = 0;
                tail_size = 0;
                continue;
            }
            if (field < 2) {
                if (c == (field == 0 ? '-' : ' ')) {
                    ++field;
                    continue;
                }
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : 0;
                std::uintptr_t& value = field == 0 ? line_start : line_end;
                value = value * 16 + static_cast<std::uintptr_t>(digit);
                continue;
            }
            // The permissions come first after the addresses: "---p" allows no access.
            if (rest < 3) {
                inaccessible = rest == 0 ? c == '-' : inaccessible && c == '-';
            }
            ++rest;
            if (tail_size == LABEL.size()) {
                std::memmove(tail, tail + 1, LABEL.size() - 1);
                --tail_size;
            }
            tail[tail_size++] = c;
        }
    }
    close(fd);
    return done;
}

// The kernel grows the main stack down to its size limit, and never into the mapping below it.
GuardRange main_guard_range() {
    Mapping stack;
    if (!find_mapping(0, stack)) {
        return {};
    }
    const std::size_t page = page_size();
    std::uintptr_t low = stack.previous_end;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto size = static_cast<std::uintptr_t>(limit.rlim_cur) & ~(page - 1);
        if (size < stack.end && stack.end - size > low) {
            low = stack.end - size;
        }
    }
    return guard_around(low, low - page);
}

// A thread's stack is the mapping that holds an address inside it; the C library leaves an
// inaccessible guard mapping right below it (none for a stack its creator supplied).
GuardRange thread_guard_range(std::uintptr_t stack_address) {
    Mapping stack;
    if (!find_mapping(stack_address, stack)) {
        return {};
    }
    const std::uintptr_t guard_start =
        stack.below_inaccessible ? stack.below_start : stack.start - page_size();
    return guard_around(stack.start, guard_start);
}

void on_fault(int signal, siginfo_t* info, void* /*context*/) {
    // Whatever the fault, an abandoned check's thread must not end the process now.
    stop_here_if_abandoned();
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
        for (GuardedThread& thread : *g_table) {
            if (thread.tid != self) {
                continue;
            }
            const GuardRange guard =
                thread.main_stack ? main_guard_range() : thread_guard_range(thread.stack_address);
            if (address >= guard.start && address < guard.end) {
                write_raw("\nthread '");
                write_raw(thread.name.empty() ? std::string_view("<unknown>") : thread.name);
                write_raw("' (");
                write_raw(IntegerText(thread.tid).view());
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

// The handler needs a stack of its own: the thread's stack is exactly what has run out.
void give_alternate_stack(GuardedThread& thread) {
    // A new thread starts without one; only the main thread may have been given one before.
    stack_t current{};
    if (thread.main_stack && sigaltstack(nullptr, &current) == 0 &&
        (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    const std::size_t page = page_size();
    const std::size_t wanted = std::max<std::size_t>(SIGSTKSZ, std::size_t{64} * 1024);
    const std::size_t size = (wanted + page - 1) / page * page;
    // Every stack is made the same way, so a spare one always fits.
    SpareStack stack_memory;
    if (const std::optional<SpareStack> spare = take_spare_stack()) {
        stack_memory = *spare;
    } else {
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
        stack_memory = {mapping, size + page};
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(stack_memory.mapping) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        keep_spare_stack(stack_memory);
        return;
    }
    thread.alt_stack = stack_memory.mapping;
    thread.alt_stack_size = stack_memory.size;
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
    // This frame lies inside the thread's stack.
    thread.stack_address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The runner never forks, so the process id asked once holds for every thread.
    static const pid_t process_id = getpid();
    thread.main_stack = thread.tid == process_id;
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
        // Only a stack this thread no longer signals onto may go to another thread.
        if (sigaltstack(&disable, nullptr) == 0) {
            keep_spare_stack({removed.alt_stack, removed.alt_stack_size});
        }
    }
}

}  // namespace runner
