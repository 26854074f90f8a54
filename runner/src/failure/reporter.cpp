#include "failure/reporter.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/capture.hpp"
#include "base/check_context.hpp"
#include "base/io_error.hpp"
#include "base/std_handles.hpp"
#include "base/thread_identity.hpp"
#include "failure/notice.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide because a failure on any thread must find the reporter in force; replaced only
// outside failure handling, read by every failing thread at once.
// Built at its first use and never destroyed, since not every C++ library can build a shared
// mutex as a constant, before the program runs.
std::shared_mutex& reporter_lock() {
    alignas(std::shared_mutex) static unsigned char storage[sizeof(std::shared_mutex)];
    static std::shared_mutex* const lock = new (storage) std::shared_mutex;
    return *lock;
}
// Null while the default reporter is in force.
constinit FailureReporter* g_reporter = nullptr;
// Whether the capture wrapper is the installed reporter; set and cleared on the main thread.
constinit std::atomic<bool> g_capture_wrapper_installed{false};

void refuse_while_failing(SourceLocation where) {
    if (thread_failure_count() != 0) {
        raise_failure_text("cannot modify the panic hook from a panicking thread", where);
    }
}

// Writes to standard error and keeps a whole copy of the notice, also when standard error
// refuses a piece of it: the copy goes on, and so do the writes, as they would for a notice
// written without a copy.
class TeeSink final : public ByteSink {
  public:
    TeeSink(ByteSink& out, std::string& copy) : out_(out), copy_(copy) {}
    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        copy_.append(bytes);
        (void)out_.write(bytes);
        return {};
    }

  private:
    ByteSink& out_;
    std::string& copy_;
};

// A check's notice belongs with the rest of its output, which the report shows; a thread that
// captures nothing writes it to standard error.
void write_thread_notice(const NoticeText& text, NoticeMode mode) {
    if (CaptureRef capture = take_thread_capture()) {
        {
            std::lock_guard buffer_guard(capture->lock);
            std::lock_guard notice_guard(notice_lock());
            ByteBuffer& bytes = capture->bytes;
            AppendSink<ByteBuffer> sink(bytes);
            // Noted where it lies, so that the reports that show the notice and its message
            // apart need not look for them in the output. The header starts with a line break
            // and ends with the message and one.
            CaptureBuffer::NoticePlace place;
            place.begin = bytes.size() + 1;
            (void)write_notice_header(sink, text.thread, text.id, text.where, text.message);
            place.message_end = bytes.size() - 1;
            place.message_begin = place.message_end - text.message.size();
            write_notice_tail(sink, mode, process_hint_pending());
            capture->last_notice = place;
        }
        set_thread_capture(std::move(capture));
        return;
    }
    FdSink sink(2);
    std::lock_guard notice_guard(notice_lock());
    const int copy_fd = notice_copy_fd();
    if (copy_fd < 0) {
        write_notice(sink, text, mode, process_hint_pending());
        return;
    }
    // A child of an isolated run: its parent gets the notice apart as well, since it cannot tell
    // it from the rest of the child's standard error.
    std::string copy;
    TeeSink tee(sink, copy);
    (void)write_notice_header(tee, text.thread, text.id, text.where, text.message);
    const std::size_t message_end = copy.size() - 1;
    write_notice_tail(tee, mode, process_hint_pending());
    // The text starts after the header's leading line break, as in a capture.
    (void)write_all(copy_fd,
                    notice_record(std::string_view(copy).substr(1),
                                  message_end - text.message.size() - 1, text.message.size()));
}

}  // namespace

void set_failure_reporter(FailureReporter reporter, SourceLocation where) {
    refuse_while_failing(where);
    auto* fresh = new FailureReporter(std::move(reporter));
    FailureReporter* old = nullptr;
    {
        std::unique_lock lock(reporter_lock());
        old = std::exchange(g_reporter, fresh);
    }
    // Released outside the lock: what the old reporter holds may take time to let go.
    delete old;
}

FailureReporter take_failure_reporter(SourceLocation where) {
    refuse_while_failing(where);
    std::unique_ptr<FailureReporter> old;
    {
        std::unique_lock lock(reporter_lock());
        old.reset(std::exchange(g_reporter, nullptr));
    }
    if (old == nullptr) {
        return FailureReporter(&default_failure_reporter);
    }
    return std::move(*old);
}

void invoke_installed_reporter(const FailureInfo& info) {
    std::shared_lock lock(reporter_lock());
    try {
        if (g_reporter != nullptr && *g_reporter) {
            (*g_reporter)(info);
        } else {
            default_failure_reporter(info);
        }
    } catch (...) {
        // Thread cancellation must go on.
        platform::rethrow_if_thread_ends();
        // A reporter that throws has still reported as far as it could; the failure goes on.
    }
}

void default_failure_reporter(const FailureInfo& info) {
    const NoticeMode mode = choose_notice_mode(info.suppress_trace, thread_failure_count());
    const std::string_view message =
        info.payload.text ? std::string_view(*info.payload.text) : NON_TEXT_PAYLOAD;
    write_thread_notice({current_thread_name(), current_thread_id(), info.location, message}, mode);
}

void write_untraced_notice(const SourceLocation& where, std::string_view message) {
    write_thread_notice({current_thread_name(), current_thread_id(), where, message},
                        NoticeMode::Suppressed);
}

void install_capture_wrapper() {
    // A program may run twice, and the wrapper may have stayed from the first run: a second
    // wrapper inside it would take the handles twice.
    if (g_capture_wrapper_installed.exchange(true)) {
        return;
    }
    FailureReporter wrapped = take_failure_reporter();
    set_failure_reporter([wrapped = std::move(wrapped)](const FailureInfo& info) {
        // An abandoned check's thread will not end the process (raising stops it, once out of
        // here, instead), and its output no longer belongs on standard output: its notice stays
        // in its capture. Otherwise the thread settles the process's end before it takes the
        // handles for good, so that the run can no longer abandon it, and stop it, while it
        // holds them.
        if (!info.unwind_allowed && claim_process_end()) {
            // The process is about to abort. The failing check's output goes out first, then its
            // notice on standard error; both handles stay locked so that nothing else follows.
            stderr_handle_lock().lock();
            stdout_handle_lock().lock();
            if (CaptureRef capture = take_thread_capture()) {
                std::lock_guard guard(capture->lock);
                if (!capture->poisoned) {
                    (void)write_all(standard_output_fd(), capture->bytes);
                }
            }
        }
        wrapped(info);
    });
}

void remove_capture_wrapper() {
    (void)take_failure_reporter();
    g_capture_wrapper_installed.store(false);
}

}  // namespace tarnwick::runner
