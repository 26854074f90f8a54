#include "base/std_handles.hpp"

#include <atomic>

namespace tarnwick::runner {

namespace {

// Process-wide because the streams themselves are: one lock per stream for every thread.
constinit std::mutex g_stdout_lock;
constinit std::mutex g_stderr_lock;
// Read by a thread about to abort, while another may be moving the descriptors.
constinit std::atomic<int> g_standard_output_fd{1};

}  // namespace

std::mutex& stdout_handle_lock() {
    return g_stdout_lock;
}
std::mutex& stderr_handle_lock() {
    return g_stderr_lock;
}

int standard_output_fd() {
    return g_standard_output_fd.load(std::memory_order_acquire);
}
void set_standard_output_fd(int fd) {
    g_standard_output_fd.store(fd, std::memory_order_release);
}

}  // namespace tarnwick::runner
