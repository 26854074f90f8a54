#pragma once

// What the runner's layers need from the platform, and all they may reach of it: each hook is
// defined by the one platform unit the build chose (runner/platform/<name>/). The layers call
// these and nothing else of that unit; the unit in turn calls back into the layers for what a
// hook decides by the runner's own rules:
// - a followed thread's life (exec/thread_start.hpp: run_followed_thread);
// - what a call of exit() does (exec/process_exit.hpp: check_exit_call);
// - the scopes open as an exception is thrown (failure/scope_lines.hpp: note_throw);
// - the notice of a failed allocation (failure/out_of_memory.hpp: report_allocation_failure);
// - the fault handler's notices and crash report (failure/crash.hpp);
// - the process's start before main (run/process.hpp: start_process).

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <typeinfo>

#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner::platform {

// --- Threads ---------------------------------------------------------------------------------

// Starts one of the runner's own threads, which sets itself up: it is not followed.
[[nodiscard]] int start_runner_thread(pthread_t* thread, const pthread_attr_t* attr,
                                      void* (*routine)(void*), void* arg);
// Starts a thread that belongs to its starter's check: it inherits the starter's capture and
// check, and runs `body` behind a catching boundary (exec/thread_start.hpp). Threads the program
// starts by other means are followed as far as the platform reaches.
[[nodiscard]] std::thread start_followed_thread(std::function<void()> body);

// --- A check's call of exit() ----------------------------------------------------------------

// From now on the program's calls of exit() are put to check_exit_call first. Called once, as
// the run starts its checks; never undone.
void guard_exit();

// --- The standard streams --------------------------------------------------------------------

// Makes std::cout, std::cerr and std::clog print like print_stdout and print_stderr: what a
// thread writes while its capture slot holds a buffer lands in that buffer, everything else
// reaches the stream's own destination. Once per process, before the first check; later calls
// do nothing. A program that does not use the streams pays nothing for it.
void route_standard_streams();

// --- Unwinding a failure ---------------------------------------------------------------------

// Throws `payload` as a raised failure (failure/unwind.hpp: FailureUnwind) and does not come
// back while a handler catches it. Returns only when the throw cannot start: 0 when no frame
// would catch it (the failure is then dropped and no longer counted as uncaught), otherwise the
// unwinder's own non-zero code for the error.
[[nodiscard]] unsigned unwind_failure(FailurePayload payload);
// A boundary that catches raised failures (failure/catch.cpp) opens and closes around what it
// runs, on the running thread, also when that unwinds: a platform that cannot ask the unwinder
// whether a handler waits counts them, to tell whether a failure can be thrown.
void enter_failure_boundary() noexcept;
void leave_failure_boundary() noexcept;
// The type of the exception this thread is handling; null when there is none or it comes from
// another language's runtime.
const std::type_info* current_exception_type() noexcept;
// Inside a handler that catches everything: rethrows the unwinding that ends the thread
// (cancellation, pthread_exit), which must reach the thread's end; returns for anything else.
void rethrow_if_thread_ends();
// The readable name of a mangled symbol or type name; nothing when it is not one.
std::optional<std::string> demangle(const char* mangled);

// --- Faults ----------------------------------------------------------------------------------

// Installs the stack-overflow handler for SIGSEGV and SIGBUS where their action is still the
// default, and registers the calling (main) thread with an alternate signal stack.
void install_overflow_handler();
// Records the calling thread's name and guard range and gives it an alternate signal stack;
// every runner thread calls this when it starts, and forgets it when it ends.
void register_current_thread();
// Forgets the calling thread and takes its alternate signal stack back for other threads.
void unregister_current_thread();
// Forgets the calling thread but leaves its alternate signal stack in place for the rest of its
// life. Returns the stack (null when it had none), which whoever waits for the thread's end
// hands to release_signal_stack then.
void* unregister_current_thread_keeping_stack();
void release_signal_stack(void* stack);
// Records the calling thread's new name, for a thread that runs one check after another.
void rename_current_thread_for_overflow();

// --- Waiting and waking ----------------------------------------------------------------------

// Sleeps while `word` holds `expected`, until a wake, the deadline (on the steady clock) or
// spuriously: the caller looks again.
void wait_on(std::atomic<std::uint32_t>& word, std::uint32_t expected,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
// Wakes one thread asleep on `word`: whether it woke one (true when the platform cannot tell).
bool wake_one(std::atomic<std::uint32_t>& word);
// Wakes every thread asleep on `word`.
void wake_all(std::atomic<std::uint32_t>& word);

// --- Before main -----------------------------------------------------------------------------

// The argument vector the program was started with, taken before main; empty when the
// platform cannot know it.
std::span<const char* const> process_args();

}  // namespace tarnwick::runner::platform
