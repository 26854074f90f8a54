#include "failure/crash.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <span>

#include "base/check_context.hpp"
#include "failure/crash_listeners.hpp"

namespace tarnwick::runner {

namespace {

// Free: nobody's. Filling: being taken. Live: a check's body runs. Named: a crash has read the
// name, which must then stay where it is until the process ends.
enum class SlotState : std::uint8_t { Free, Filling, Live, Named };
static_assert(std::atomic<SlotState>::is_always_lock_free);

// One cache line each, so that checks starting and ending side by side do not contend.
struct alignas(64) RunningSlot {
    std::atomic<SlotState> state{SlotState::Free};
    // Written while Filling, read only after the crash has made the slot Named.
    const char* name = nullptr;
    std::size_t size = 0;
};

// Process-wide: a crash on any thread names the checks running on every thread. Fixed, so that
// the handler reads it without a lock or an allocation; the slots no check ever took stay
// untouched zero pages.
constexpr std::size_t RUNNING_SLOTS = 1024;
constexpr std::size_t NO_SLOT = RUNNING_SLOTS;
constinit std::array<RunningSlot, RUNNING_SLOTS> g_running{};
// Where the calling thread found a free slot last: a reused worker takes the same one each time.
constinit thread_local std::size_t t_slot_hint = 0;

// The one crash that ends the process: who claimed it and why. The cause is copied, since the
// claimant's text may be on a stack that the report outlives.
constinit std::atomic<std::uintptr_t> g_claimant{0};
constinit std::atomic<bool> g_cause_set{false};
constinit std::array<char, 128> g_cause{};
constinit std::size_t g_cause_size = 0;
constinit std::atomic<bool> g_reporting{false};
// The names handed to the listeners, filled once by the one report.
constinit std::array<std::string_view, RUNNING_SLOTS> g_names{};
constinit std::atomic<bool> g_lines_to_parent{false};

// How long a second crashing thread waits for the first to end the process: the first may be
// writing a trace or a report file, which takes well under this.
constexpr int WAIT_STEPS = 1000;
constexpr long WAIT_STEP_NS = 10'000'000;

std::uintptr_t this_thread_key() {
    return static_cast<std::uintptr_t>(pthread_self());
}

// Only async-signal-safe calls from here on.
void write_raw(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(2, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A line composed on the stack and written in one piece when it fits, so that it does not
// interleave with what other threads write meanwhile.
class StderrLine {
  public:
    void add(std::string_view text) {
        while (!text.empty()) {
            if (size_ == buffer_.size()) {
                flush();
            }
            const std::size_t n = std::min(text.size(), buffer_.size() - size_);
            std::copy_n(text.data(), n, buffer_.data() + size_);
            size_ += n;
            text.remove_prefix(n);
        }
    }
    void flush() {
        write_raw(buffer_.data(), size_);
        size_ = 0;
    }

  private:
    std::array<char, 512> buffer_{};
    std::size_t size_ = 0;
};

void restore_default_action(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void on_crash_signal(int signal, siginfo_t* /*info*/, void* /*context*/) {
    const int saved_errno = errno;
    // A thread of an abandoned check must not end the process now.
    stop_here_if_abandoned();
    end_by_signal(signal);
    errno = saved_errno;
}

}  // namespace

NamedOnCrash::NamedOnCrash(std::string_view name) noexcept : slot_(NO_SLOT) {
    const std::size_t start = t_slot_hint;
    for (std::size_t i = 0; i < RUNNING_SLOTS; ++i) {
        const std::size_t index = (start + i) % RUNNING_SLOTS;
        RunningSlot& slot = g_running[index];
        SlotState expected = SlotState::Free;
        if (slot.state.load(std::memory_order_relaxed) == SlotState::Free &&
            slot.state.compare_exchange_strong(expected, SlotState::Filling,
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            slot.name = name.data();
            slot.size = name.size();
            slot.state.store(SlotState::Live, std::memory_order_release);
            slot_ = index;
            t_slot_hint = index;
            return;
        }
    }
}

NamedOnCrash::~NamedOnCrash() {
    if (slot_ == NO_SLOT) {
        return;
    }
    SlotState expected = SlotState::Live;
    if (!g_running[slot_].state.compare_exchange_strong(expected, SlotState::Free,
                                                        std::memory_order_acq_rel)) {
        // A crash is ending the process and may be reading this check's name right now: the
        // name must not go away, and the process ends in a moment anyway.
        stop_thread_for_good();
    }
}

void leave_crash_lines_to_parent() {
    g_lines_to_parent.store(true, std::memory_order_relaxed);
}

std::string_view signal_cause(int signal) {
    // The numbers as this platform gives them; a platform that numbers them otherwise fails here.
    static_assert(SIGSEGV == 11 && SIGBUS == 7 && SIGFPE == 8 && SIGILL == 4 && SIGABRT == 6);
    switch (signal) {
        case SIGSEGV:
            return "signal 11 (SIGSEGV)";
        case SIGBUS:
            return "signal 7 (SIGBUS)";
        case SIGFPE:
            return "signal 8 (SIGFPE)";
        case SIGILL:
            return "signal 4 (SIGILL)";
        case SIGABRT:
            return "signal 6 (SIGABRT)";
        default:
            return "a fatal signal";
    }
}

void claim_crash(std::string_view cause) {
    const std::uintptr_t self = this_thread_key();
    std::uintptr_t expected = 0;
    if (g_claimant.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
        g_cause_size = std::min(cause.size(), g_cause.size() - 1);
        std::copy_n(cause.data(), g_cause_size, g_cause.data());
        g_cause_set.store(true, std::memory_order_release);
        return;
    }
    if (expected == self) {
        return;  // this thread's first cause is the one
    }
    // Another thread is ending the process with its own cause. Stopped here, this one cannot
    // tell a second, different cause; it goes on only if the first never gets to the end.
    for (int step = 0; step < WAIT_STEPS; ++step) {
        timespec pause{0, WAIT_STEP_NS};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}

void report_crash(bool name_checks, std::string_view before_lines) {
    if (g_reporting.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::string_view cause = g_cause_set.load(std::memory_order_acquire)
                                       ? std::string_view(g_cause.data(), g_cause_size)
                                       : std::string_view("a crash");
    // The check whose thread crashed comes first, when it is among them.
    const CheckContext* own = thread_check_for_signals();
    const char* own_name = own != nullptr ? own->name.data() : nullptr;
    std::size_t count = 0;
    for (RunningSlot& slot : g_running) {
        SlotState expected = SlotState::Live;
        if (slot.state.load(std::memory_order_relaxed) != SlotState::Live ||
            !slot.state.compare_exchange_strong(expected, SlotState::Named,
                                                std::memory_order_acq_rel)) {
            continue;
        }
        g_names[count] = std::string_view(slot.name, slot.size);
        if (slot.name == own_name && count > 0) {
            std::swap(g_names[0], g_names[count]);
        }
        ++count;
    }
    const std::span<const std::string_view> running(g_names.data(), count);
    if (name_checks && !g_lines_to_parent.load(std::memory_order_relaxed)) {
        for (std::size_t i = 0; i < running.size(); ++i) {
            StderrLine line;
            if (i == 0) {
                line.add(before_lines);
            }
            line.add("test ");
            line.add(running[i]);
            line.add(" crashed: ");
            line.add(cause);
            line.add("\n");
            line.flush();
        }
    }
    notify_crash(cause, running);
}

void end_by_signal(int signal, std::string_view before_lines) {
    claim_crash(signal_cause(signal));
    report_crash(/*name_checks=*/true, before_lines);
    // The signal is blocked while its handler runs: raised again now, it is delivered with
    // the default action as the handler returns, whether it came from a fault or from kill.
    restore_default_action(signal);
    raise(signal);
}

bool install_where_default(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Installed and asked in one call: at start-up no other thread exists that could fault in
    // between, and someone else's handler is put straight back, staying in charge of its signal.
    struct sigaction previous {};
    if (sigaction(signal, &action, &previous) != 0) {
        return false;
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
        sigaction(signal, &previous, nullptr);
        return false;
    }
    return true;
}

void install_crash_handlers() {
    for (const int signal : {SIGFPE, SIGILL, SIGABRT}) {
        (void)install_where_default(signal, &on_crash_signal);
    }
}

}  // namespace tarnwick::runner
