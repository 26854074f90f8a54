#include "tarnwick/runner/print.hpp"
#include "tarnwick/runner/thread.hpp"

#include <mutex>
#include <utility>

#include "base/byte_sink.hpp"
#include "base/capture.hpp"
#include "base/check_context.hpp"
#include "base/io_error.hpp"
#include "base/std_handles.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

void print_stdout(std::string_view text) {
    if (CaptureBuffer* buffer = thread_capture_buffer()) {
        buffer->append(text);
        return;
    }
    // Standard output carries the report, which an abandoned check no longer belongs to.
    if (thread_abandoned()) {
        return;
    }
    // One writer at a time, so that each printed text arrives whole; a failure that cannot
    // unwind keeps the handle locked until the process aborts.
    std::lock_guard guard(stdout_handle_lock());
    // Printing is best-effort: a check's output never decides its result.
    (void)write_all(1, text);
}

void print_stderr(std::string_view text) {
    if (CaptureBuffer* buffer = thread_capture_buffer()) {
        buffer->append(text);
        return;
    }
    std::lock_guard guard(stderr_handle_lock());
    write_stderr(text);
}

std::thread start_thread(std::function<void()> body) {
    // It belongs to its starter's check (exec/thread_start.hpp).
    return platform::start_followed_thread(std::move(body));
}

}  // namespace tarnwick::runner
