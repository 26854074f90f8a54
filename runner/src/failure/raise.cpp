#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

#include "base/byte_sink.hpp"
#include "base/check_context.hpp"
#include "base/io_error.hpp"
#include "base/text.hpp"
#include "base/thread_identity.hpp"
#include "failure/crash.hpp"
#include "failure/exit_status.hpp"
#include "failure/markers.hpp"
#include "failure/reporter.hpp"
#include "failure/scope_lines.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"
#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide because the notice of a failure and the refusal to replace the reporter depend
// on whether failures are being handled anywhere; the per-thread count and flag say the same
// for one thread.
constinit std::atomic<std::size_t> g_failure_count{0};
thread_local std::size_t t_failure_count = 0;
thread_local bool t_in_reporter = false;

// How the next failure raised on this thread ends: the paths that raise where unwinding is
// impossible set it just before they raise, and raising consumes it.
struct RaiseKind {
    bool unwind_allowed = true;
    bool suppress_trace = false;
};
thread_local RaiseKind t_next_raise{};
// Where this thread's latest failure was raised: a failure stopped by a function that cannot
// unwind is reported at the position of the failure that ran into it.
thread_local SourceLocation t_last_location{};

// Failures raised on threads that nothing of the runner's catches (a library's own thread, out
// of reach of the runner's thread start): each ended its thread instead of the process.
constinit std::atomic<std::size_t> g_uncaught_thread_failures{0};

constexpr std::string_view UNCAUGHT_THREAD_NOTE =
    "note: nothing catches a failure on this thread (the runner did not start it), so it ends "
    "this thread and fails the checks that are running\n";

// Expectations that failed where no check was running (main, a thread no check owns): each makes
// every later exit status of the runner's entries a failure's.
constinit std::atomic<std::size_t> g_stray_expectation_failures{0};

// The terminate handler that was in force before ours, for terminations that are not ours.
constinit std::atomic<std::terminate_handler> g_previous_terminate{nullptr};

std::string location_text(const SourceLocation& where) {
    std::string text = where.file;
    text += ':';
    text += std::to_string(where.line);
    text += ':';
    text += std::to_string(where.column);
    return text;
}

[[noreturn]] void abort_double_fault(const FailureInfo& info, bool composed) {
    stop_here_if_abandoned();
    // The reporter is what broke, so it is not asked again; only a fixed text is safe to show.
    const std::string_view message =
        !composed && info.payload.text ? std::string_view(*info.payload.text) : std::string_view();
    std::string text = "panicked at ";
    text += location_text(info.location);
    text += ":\n";
    text += message;
    text += "\nthread panicked while processing panic. aborting.\n";
    write_stderr(text);
    std::abort();
}

void call_reporter(void* context) {
    invoke_installed_reporter(*static_cast<FailureInfo*>(context));
}

void on_terminate();

void install_terminate_handler() {
    // Once, and before any thread throws past it: each exception keeps the handler that was in
    // force when it was created.
    static const bool installed = [] {
        g_previous_terminate.store(std::set_terminate(&on_terminate));
        return true;
    }();
    (void)installed;
}

// Throws the failure, and ends the thread or the process when it cannot unwind.
[[noreturn]] void start_unwinding(FailurePayload payload) {
    install_terminate_handler();
    const unsigned code = platform::unwind_failure(std::move(payload));
    if (code == 0 && current_thread_id() == getpid()) {
        // Nothing on the main thread catches it: the failure ended the program's main body,
        // and its notice has been written.
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILED);
    }
    if (code == 0) {
        // A thread the runner never set up: the failure ends that thread alone, as it would one
        // the runner started, and is counted against the checks running now.
        write_stderr(UNCAUGHT_THREAD_NOTE);
        failure_caught();
        g_uncaught_thread_failures.fetch_add(1);
        pthread_exit(nullptr);
    }
    stop_here_if_abandoned();
    std::string text = "fatal runtime error: failed to initiate panic, error ";
    text.append(IntegerText(code).view());
    text += ", aborting\n";
    write_stderr(text);
    std::abort();
}

// A failure reached a function that must not unwind (a noexcept function, or a destructor,
// which is one implicitly); the runtime is terminating with it.
void on_terminate() {
    const std::type_info* type = platform::current_exception_type();
    if (type != nullptr && *type == typeid(FailureUnwind)) {
        // Another exception still unwinding means the failure came from clean-up code run for it.
        const bool during_cleanup = std::uncaught_exceptions() > 0;
        t_next_raise = RaiseKind{false, during_cleanup};
        raise_failure_text(during_cleanup ? "panic in a destructor during cleanup"
                                          : "panic in a function that cannot unwind",
                           t_last_location);
    }
    stop_here_if_abandoned();
    if (const std::terminate_handler previous = g_previous_terminate.load()) {
        previous();
    }
    std::abort();
}

// The scopes open on this thread are part of the message. True when they added to it.
bool with_open_scopes(FailurePayload& payload) {
    if (!payload.text) {
        return false;
    }
    const std::size_t before = payload.text->size();
    append_open_scopes(*payload.text);
    return payload.text->size() != before;
}

}  // namespace

std::size_t thread_failure_count() {
    return t_failure_count;
}

std::size_t process_failure_count() {
    return g_failure_count.load();
}

std::size_t uncaught_thread_failures() {
    return g_uncaught_thread_failures.load();
}

std::size_t stray_expectation_failures() {
    return g_stray_expectation_failures.load();
}

void failure_caught() {
    g_failure_count.fetch_sub(t_failure_count);
    t_failure_count = 0;
}

[[noreturn]] void raise_failure(FailurePayload payload, SourceLocation where, bool composed) {
    composed = with_open_scopes(payload) || composed;
    const RaiseKind kind = std::exchange(t_next_raise, RaiseKind{});
    FailureInfo info{std::move(payload), where, kind.unwind_allowed, kind.suppress_trace};
    t_last_location = where;
    g_failure_count.fetch_add(1);
    ++t_failure_count;
    if (t_in_reporter) {
        abort_double_fault(info, composed);
    }
    t_in_reporter = true;
    call_through_end_marker(&call_reporter, &info);
    t_in_reporter = false;
    if (!info.unwind_allowed) {
        stop_here_if_abandoned();
        write_stderr("thread caused non-unwinding panic. aborting.\n");
        // Its notice names the thread, that is the check: what keeps the run's results learns
        // why the process ends, and standard error gets nothing more. The two messages are the
        // only ones raised where unwinding is impossible.
        claim_crash(kind.suppress_trace ? "panic in a destructor during cleanup"
                                        : "panic in a function that cannot unwind");
        report_crash(/*name_checks=*/false);
        std::abort();
    }
    start_unwinding(std::move(info.payload));
}

void skip_check(std::string reason, SourceLocation where) {
    const CheckThreadsRef check = thread_check();
    if (!check) {
        raise_failure_text(
            "`TARNWICK_SKIP` skips a check, and no check runs on this thread: " + quoted(reason),
            where, true);
    }
    check->note_skip(std::move(reason));
    // A plain throw: a skip has no notice, and nothing but a check's boundary waits for it.
    throw SkipUnwind{};
}

void report_expectation_failure(FailurePayload payload, SourceLocation where, bool composed) {
    composed = with_open_scopes(payload) || composed;
    FailureInfo info{std::move(payload), where, true, false};
    // Counted as a failure while its notice is written, as a raised one is, so that the notice
    // takes the same trace mode, and an expectation that fails while this thread handles another
    // failure gets the full trace a second failure gets.
    g_failure_count.fetch_add(1);
    ++t_failure_count;
    if (t_in_reporter) {
        abort_double_fault(info, composed);
    }
    t_in_reporter = true;
    call_through_end_marker(&call_reporter, &info);
    t_in_reporter = false;
    --t_failure_count;
    g_failure_count.fetch_sub(1);
    if (const CheckThreadsRef check = thread_check()) {
        check->note_expectation_failure(std::move(info.payload));
    } else {
        g_stray_expectation_failures.fetch_add(1);
    }
}

}  // namespace tarnwick::runner
