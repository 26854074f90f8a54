#include "runner/print.hpp"

#include <mutex>
#include <utility>

#include "base/capture.hpp"
#include "base/io_error.hpp"
#include "base/std_handles.hpp"
#include "failure/catch.hpp"
#include "failure/overflow.hpp"

namespace runner {

void print_stdout(std::string_view text) {
    if (CaptureBuffer* buffer = thread_capture_buffer()) {
        buffer->append(text);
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
    (void)write_all(2, text);
}

std::thread start_thread(std::function<void()> body) {
    CaptureRef inherited = capture_inheritance() ? thread_capture() : nullptr;
    return std::thread([body = std::move(body), inherited = std::move(inherited)]() mutable {
        register_current_thread();
        set_thread_capture(std::move(inherited));
        // A failure ends only this thread; its notice has already gone to the capture or stderr.
        (void)call_catching(body);
        (void)take_thread_capture();
        unregister_current_thread();
    });
}

}  // namespace runner
