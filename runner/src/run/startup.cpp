// Process start-up that must happen before any other code of the program runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/thread_identity.hpp"
#include "failure/crash.hpp"
#include "platform/platform.hpp"
#include "run/process.hpp"

namespace tarnwick::runner {

namespace {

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

}  // namespace

void start_process() {
    reopen_closed_standard_descriptors();
    // Writing to a closed pipe must be a write error the report can name, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    // Named first, so that the overflow table records the main thread under its name.
    mark_current_thread_as_main();
    platform::install_overflow_handler();
    install_crash_handlers();
}

}  // namespace tarnwick::runner
