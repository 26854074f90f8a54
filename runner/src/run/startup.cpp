// Process start-up that must happen before any other code of the program runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/thread_identity.hpp"
#include "failure/crash.hpp"
#include "failure/overflow.hpp"
#include "run/process.hpp"

namespace tarnwick::runner {

namespace {

// The argument vector as the C runtime handed it over; written once before main, read-only
// afterwards, and global because only the start-up hook ever sees it.
int g_argc = 0;
char** g_argv = nullptr;

// A report must never land in a file some other code opened on a free low descriptor, so any
// standard descriptor that is closed at start is taken by /dev/null.
bool is_closed(int fd) {
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

void reopen_closed_standard_descriptors() {
    // One poll tells of all three at once: it marks a closed descriptor invalid.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool polled = poll(standard, 3, 0) != -1;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool closed = polled ? (standard[fd].revents & POLLNVAL) != 0 : is_closed(fd);
        if (!closed) {
            continue;
        }
        // The lowest free descriptor is this one, since the lower ones are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened == -1) {
            std::abort();
        }
        if (opened != fd) {
            if (dup2(opened, fd) == -1) {
                std::abort();
            }
            close(opened);
        }
    }
}

void start_process(int argc, char** argv, char** /*envp*/) {
    reopen_closed_standard_descriptors();
    // Writing to a closed pipe must be a write error the report can name, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    // Named first, so that the overflow table records the main thread under its name.
    mark_current_thread_as_main();
    install_overflow_handler();
    install_crash_handlers();
    g_argc = argc;
    g_argv = argv;
}

using InitFunction = void (*)(int, char**, char**);

// The C runtime calls init_array entries with the argument vector and environment. A priority
// section runs this ahead of every ordinary static constructor, so no constructor can open a
// file on a closed standard descriptor first.
[[gnu::used, gnu::section(".init_array.00200")]] const InitFunction START_PROCESS = &start_process;

}  // namespace

std::span<const char* const> process_args() {
    if (g_argv == nullptr || g_argc <= 0) {
        return {};
    }
    return {g_argv, static_cast<std::size_t>(g_argc)};
}

}  // namespace tarnwick::runner
