#include "exec/process_exit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/byte_sink.hpp"
#include "base/capture.hpp"
#include "base/check_context.hpp"
#include "base/io_error.hpp"
#include "base/text.hpp"
#include "base/thread_identity.hpp"
#include "failure/exit_status.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

constinit std::atomic<bool> g_exited_after_result{false};

std::string exit_text(int status) {
    return "exit(" + std::string(IntegerText(static_cast<long long>(status)).view()) + ")";
}

void write_exit_notice(const CheckContext& check, int status, std::string_view after) {
    std::string line = "error: check '";
    line += check.name;
    line += "' called ";
    line += exit_text(status);
    line += after;
    line += '\n';
    write_stderr(line);
}

[[noreturn]] void check_called_exit(const CheckThreadsRef& check, int status) {
    if (thread_abandoned()) {
        stop_thread_for_good();
    }
    if (current_thread_id() == getpid()) {
        // The main thread runs the run: nothing is left to finish it.
        write_exit_notice(*check, status, " on the main thread while the run was in progress");
        _exit(EXIT_FAILED);
    }
    if (check->claim_result()) {
        // The run must not wait for this thread, which never comes back.
        check->exit_called.store(true, std::memory_order_release);
        const CaptureRef capture = thread_capture();
        check->fail("the check called " + exit_text(status) + " while the run was in progress",
                    capture ? capture->take() : ByteBuffer());
        stop_thread_for_good();
    }
    // The notice goes out before the run can learn of the exit: once it knows, the process may
    // end at any moment.
    write_exit_notice(*check, status, " after its result; the run fails");
    g_exited_after_result.store(true);
    stop_thread_for_good();
}

}  // namespace

void guard_exit_during_run() {
    platform::guard_exit();
}

bool check_exited_after_its_result() {
    return g_exited_after_result.load();
}

void check_exit_call(int status) {
    if (CheckThreadsRef check = thread_check(); check && check->delivers_results()) {
        check_called_exit(check, status);
    }
}

}  // namespace tarnwick::runner
