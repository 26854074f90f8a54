#include "base/std_handles.hpp"

namespace runner {

namespace {

// Process-wide because the streams themselves are: one lock per stream for every thread.
constinit std::mutex g_stdout_lock;
constinit std::mutex g_stderr_lock;

}  // namespace

std::mutex& stdout_handle_lock() {
    return g_stdout_lock;
}
std::mutex& stderr_handle_lock() {
    return g_stderr_lock;
}

}  // namespace runner
