#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace tarnwick::runner {

// A check whose body runs in this process, for as long as this object lives on the check's
// thread: if the process ends by a crash meanwhile (a fault, an abort, a failed allocation), the
// check is named on standard error and to the crash listeners. The name is kept by reference and
// must outlive the object. Registering takes a free slot of a fixed table with two atomic
// operations and allocates nothing; a check that finds every slot taken is not named.
class NamedOnCrash {
  public:
    explicit NamedOnCrash(std::string_view name) noexcept;
    ~NamedOnCrash();
    NamedOnCrash(const NamedOnCrash&) = delete;
    NamedOnCrash& operator=(const NamedOnCrash&) = delete;

  private:
    std::size_t slot_;
};

// Installs `handler` for `signal` (on the alternate stack, with its information) where the
// signal's action is still the default; a handler the program installed first stays in charge.
// True when ours is in place.
bool install_where_default(int signal, void (*handler)(int, siginfo_t*, void*));

// Installs the crash handler for SIGFPE, SIGILL and SIGABRT where their action is still the
// default; SIGSEGV and SIGBUS reach it through the overflow handler.
void install_crash_handlers();

// For a child process that runs one check for its parent: the parent names the check and how
// its child ended, and the child's abort is its ordinary way of telling a failure, so the
// child's crashes write no line of their own.
void leave_crash_lines_to_parent();

// A thread ending the process for a crash goes through these, all safe in a signal handler.
//
// Takes the end of the process for `cause` (plain ASCII, nothing to escape in XML or JSON; at
// most 127 bytes are kept). The first claim holds: a later claim on the same thread keeps the
// first cause, and a claim on another thread waits for the claimant to end the process (or, if
// it has not done so after ten seconds, ends it with the claimant's cause).
void claim_crash(std::string_view cause);

// Once per process, with the claimed cause: writes "test {name} crashed: {cause}" on standard
// error for each running check (the one whose thread crashed first) when `name_checks`, with
// `before_lines` ahead of the first line, then tells the crash listeners. Checks still running
// can no longer end: a thread whose check ends from now on stops where it is.
void report_crash(bool name_checks, std::string_view before_lines = {});

// From a handler of `signal`: claims and reports the crash with the signal's number and name as
// its cause (`before_lines` as report_crash takes it), and sets the signal to end the process by
// its default action once the handler returns.
void end_by_signal(int signal, std::string_view before_lines = {});

// "signal 11 (SIGSEGV)" and the like, for the signals the runner handles.
std::string_view signal_cause(int signal);

}  // namespace tarnwick::runner
