#include <fcntl.h>
#include <pthread.h>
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
#include <string_view>
#include <utility>

#include "base/check_context.hpp"
#include "base/page_size.hpp"
#include "base/text.hpp"
#include "base/thread_identity.hpp"
#include "failure/crash.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

// A thread's entry in the table. Every field is plain, so a thread's own record can live in its
// thread-local storage: registering a thread allocates nothing and leaves nothing to destroy
// when it ends.
struct GuardedThread {
    std::uintptr_t key = 0;  // the thread's pthread_self(); 0 while not in the table
    // An address inside the thread's stack. The guard range is only worked out from it when a
    // fault needs it: asking the C library for a thread's stack costs a processor-affinity query
    // per thread, and finding the main stack means reading the process's memory map, both far
    // more than a short check itself.
    std::uintptr_t stack_address = 0;
    std::string_view name;      // empty: the thread has no name of its own
    void* alt_stack = nullptr;  // the mapping of its alternate signal stack, guard page first
    GuardedThread* next = nullptr;
    GuardedThread* previous = nullptr;
};

struct GuardRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// Process-wide because the fault handler can only find the faulting thread's guard range
// through global state. Guarded by a spin lock tagged with the holder's thread, since a signal
// handler can neither wait on an ordinary lock nor tell who holds one. The table links the
// records that the registered threads keep in their own storage.
constinit std::atomic<std::uintptr_t> g_table_owner{0};
constinit GuardedThread* g_table = nullptr;
constinit thread_local GuardedThread t_record;
// Whether the fault handler is ours; threads need an alternate signal stack only then.
constinit std::atomic<bool> g_handler_installed{false};

std::uintptr_t this_thread_key() {
    return static_cast<std::uintptr_t>(pthread_self());
}

// Alternate signal stacks. Each is a guard page followed by the stack, all of one size, so any
// spare one fits any thread. They come from one reservation made at the first need, each slot
// made usable when first handed out: a mapping per thread, and the page-table changes that come
// with it, cost more than a short check itself. Threads beyond the reservation get a mapping of
// their own. A stack whose thread has ended goes back to the spare list for the next thread.
// Process-wide because the stacks outlive the threads that had them; the fault handler never
// touches this, so an ordinary lock guards it.
constexpr std::size_t RESERVED_SIGNAL_STACKS = 64;
constinit std::mutex g_spare_lock;
constinit char* g_reserved = nullptr;  // MAP_FAILED once the reservation could not be made
constinit std::size_t g_reserved_used = 0;
// Reserved slots made usable and now spare, one bit each; spare stacks are never written to, so
// a stack costs no page until a signal lands on it.
constinit std::uint64_t g_reserved_spare = 0;
static_assert(RESERVED_SIGNAL_STACKS <= 64);
// Spare stacks of their own mapping, linked through the first word of each one's stack.
constinit void* g_spare = nullptr;

std::size_t signal_stack_size() {
    // Worked out once: SIGSTKSZ is a question to the system.
    static constinit std::atomic<std::size_t> cached{0};
    std::size_t size = cached.load(std::memory_order_relaxed);
    if (size == 0) {
        const std::size_t page = page_size();
        // glibc asks sysconf, which answers -1 when it has no figure: the floor then decides.
        const long system_minimum = SIGSTKSZ;
        const std::size_t wanted =
            std::max(system_minimum > 0 ? static_cast<std::size_t>(system_minimum) : 0,
                     std::size_t{64} * 1024);
        size = (wanted + page - 1) / page * page;
        cached.store(size, std::memory_order_relaxed);
    }
    return size;
}

std::size_t signal_stack_slot() {
    return page_size() + signal_stack_size();
}

void*& spare_link(void* mapping) {
    return *static_cast<void**>(static_cast<void*>(static_cast<char*>(mapping) + page_size()));
}

// A mapping whose first page is inaccessible, so that an overflow of the handler itself faults
// instead of writing over other memory; null when none can be had.
void* take_signal_stack() {
    const std::lock_guard<std::mutex> guard(g_spare_lock);
    const std::size_t page = page_size();
    const std::size_t slot = signal_stack_slot();
    if (g_reserved_spare != 0) {
        const auto index = static_cast<std::size_t>(__builtin_ctzll(g_reserved_spare));
        g_reserved_spare &= g_reserved_spare - 1;
        return g_reserved + slot * index;
    }
    if (g_spare != nullptr) {
        void* const mapping = g_spare;
        g_spare = spare_link(mapping);
        return mapping;
    }
    if (g_reserved == nullptr) {
        void* const reserved = mmap(nullptr, slot * RESERVED_SIGNAL_STACKS, PROT_NONE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        g_reserved = static_cast<char*>(reserved);
    }
    if (g_reserved != MAP_FAILED && g_reserved_used < RESERVED_SIGNAL_STACKS) {
        char* const mapping = g_reserved + slot * g_reserved_used;
        if (mprotect(mapping + page, slot - page, PROT_READ | PROT_WRITE) != 0) {
            return nullptr;
        }
        ++g_reserved_used;
        return mapping;
    }
    void* const mapping =
        mmap(nullptr, slot, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, slot);
        return nullptr;
    }
    return mapping;
}

constexpr std::uint64_t HANDLER_LOCK_ATTEMPTS = 10'000'000;

enum class TableLock { Taken, HeldByThisThread, NotTaken };

TableLock lock_table(std::uintptr_t self, std::uint64_t attempts) {
    if (g_table_owner.load(std::memory_order_relaxed) == self) {
        return TableLock::HeldByThisThread;
    }
    for (std::uint64_t i = 0; i < attempts; ++i) {
        std::uintptr_t expected = 0;
        if (g_table_owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
            return TableLock::Taken;
        }
    }
    return TableLock::NotTaken;
}

void lock_table_outside_handler(std::uintptr_t self) {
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
    const int saved_errno = errno;
    // Whatever the fault, an abandoned check's thread must not end the process now.
    stop_here_if_abandoned();
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address == 0) {
        // Not an overflow: the process ends by the fault's own signal.
        end_by_signal(signal);
        errno = saved_errno;
        return;
    }
    const std::uintptr_t self = this_thread_key();
    switch (lock_table(self, HANDLER_LOCK_ATTEMPTS)) {
        case TableLock::HeldByThisThread:
            write_raw(
                "fatal runtime error: a thread received SIGSEGV while modifying its stack "
                "overflow information, aborting\n");
            claim_crash(signal_cause(signal));
            report_crash(/*name_checks=*/true);
            std::abort();
        case TableLock::NotTaken:
            write_raw("deadlock in SIGSEGV handler");
            end_by_signal(signal, "\n");
            errno = saved_errno;
            return;
        case TableLock::Taken:
            break;
    }
    for (const GuardedThread* thread = g_table; thread != nullptr; thread = thread->next) {
        if (thread->key != self) {
            continue;
        }
        // Only a fault needs the thread's id, so it is asked for here rather than when every
        // thread starts; both calls are safe in a signal handler. The runner forks only to
        // exec at once, so only the main thread's id is the process id.
        const pid_t id = current_thread_id();
        const bool main_thread = id == getpid();
        const GuardRange guard =
            main_thread ? main_guard_range() : thread_guard_range(thread->stack_address);
        if (address >= guard.start && address < guard.end) {
            const std::string_view name = !thread->name.empty() ? thread->name
                                          : main_thread         ? std::string_view("main")
                                                                : std::string_view("<unknown>");
            write_raw("\nthread '");
            write_raw(name);
            write_raw("' (");
            write_raw(IntegerText(id).view());
            write_raw(") has overflowed its stack\n");
            write_raw("fatal runtime error: stack overflow, aborting\n");
            // The notice names the thread, that is the check: what keeps the run's results
            // learns of it, and standard error gets nothing more.
            claim_crash("stack overflow");
            report_crash(/*name_checks=*/false);
            std::abort();
        }
        break;
    }
    unlock_table();
    end_by_signal(signal);
    errno = saved_errno;
}

// The handler needs a stack of its own: the thread's stack is exactly what has run out. A new
// thread starts without one; only the main thread may have been given one before, and keeps it.
void give_alternate_stack(GuardedThread& thread, bool main_thread) {
    void* const mapping = take_signal_stack();
    if (mapping == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page_size();
    stack.ss_size = signal_stack_size();
    stack.ss_flags = 0;
    stack_t previous{};
    if (sigaltstack(&stack, main_thread ? &previous : nullptr) != 0) {
        release_signal_stack(mapping);
        return;
    }
    if (main_thread && (previous.ss_flags & SS_DISABLE) == 0) {
        // Someone else's stack was there first: theirs stays, ours was never signalled onto.
        if (sigaltstack(&previous, nullptr) == 0) {
            release_signal_stack(mapping);
            return;
        }
    }
    thread.alt_stack = mapping;
}

void link_record(GuardedThread& record) {
    record.previous = nullptr;
    record.next = g_table;
    if (g_table != nullptr) {
        g_table->previous = &record;
    }
    g_table = &record;
}

void unlink_record(GuardedThread& record) {
    if (record.previous != nullptr) {
        record.previous->next = record.next;
    } else {
        g_table = record.next;
    }
    if (record.next != nullptr) {
        record.next->previous = record.previous;
    }
    record.next = record.previous = nullptr;
    record.key = 0;
}

void register_thread(bool main_thread) {
    GuardedThread& record = t_record;
    const std::uintptr_t self = this_thread_key();
    if (record.alt_stack == nullptr && g_handler_installed.load()) {
        give_alternate_stack(record, main_thread);
    }
    const std::string_view name = own_thread_name();
    lock_table_outside_handler(self);
    // A thread registered twice keeps its latest name and stack address.
    record.name = name;
    // This frame lies inside the thread's stack.
    record.stack_address = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (record.key == 0) {
        record.key = self;
        link_record(record);
    }
    unlock_table();
}

}  // namespace

void release_signal_stack(void* stack) {
    if (stack == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> guard(g_spare_lock);
    auto* const bytes = static_cast<char*>(stack);
    if (g_reserved != nullptr && g_reserved != MAP_FAILED && bytes >= g_reserved &&
        bytes < g_reserved + signal_stack_slot() * RESERVED_SIGNAL_STACKS) {
        const auto index = static_cast<std::size_t>(bytes - g_reserved) / signal_stack_slot();
        g_reserved_spare |= std::uint64_t{1} << index;
        return;
    }
    spare_link(stack) = g_spare;
    g_spare = stack;
}

void install_overflow_handler() {
    for (const int signal : {SIGSEGV, SIGBUS}) {
        if (install_where_default(signal, &on_fault)) {
            g_handler_installed.store(true);
        }
    }
    register_thread(/*main_thread=*/true);
}

void register_current_thread() {
    register_thread(/*main_thread=*/false);
}

void* unregister_current_thread_keeping_stack() {
    GuardedThread& record = t_record;
    lock_table_outside_handler(this_thread_key());
    if (record.key != 0) {
        unlink_record(record);
    }
    unlock_table();
    return std::exchange(record.alt_stack, nullptr);
}

void rename_current_thread_for_overflow() {
    GuardedThread& record = t_record;
    const std::string_view name = own_thread_name();
    lock_table_outside_handler(this_thread_key());
    record.name = name;
    unlock_table();
}

void unregister_current_thread() {
    void* const mapping = unregister_current_thread_keeping_stack();
    if (mapping != nullptr) {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        // Only a stack this thread no longer signals onto may go to another thread.
        if (sigaltstack(&disable, nullptr) == 0) {
            release_signal_stack(mapping);
        }
    }
}

}  // namespace tarnwick::runner::platform
