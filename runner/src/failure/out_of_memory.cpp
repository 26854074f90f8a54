#include "failure/out_of_memory.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/check_context.hpp"
#include "base/io_error.hpp"
#include "base/text.hpp"
#include "failure/crash.hpp"
#include "failure/markers.hpp"
#include "failure/notice.hpp"
#include "failure/stack_trace.hpp"
#include "failure/trace_mode.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide: a second allocation failure while one is being reported, on any thread, most
// likely comes from the report itself, so it must not start another trace.
constinit std::atomic<bool> g_reporting_allocation_failure{false};

void write_allocation_trace(void* /*context*/) {
    const TraceMode mode = process_trace_mode();
    std::lock_guard guard(notice_lock());
    FdSink sink(2);
    if (mode == TraceMode::NoTrace) {
        (void)sink.write(HINT_LINE);
    } else {
        (void)write_stack_trace(sink, mode);
    }
}

}  // namespace

[[noreturn]] void report_allocation_failure(std::size_t size) {
    // Composed on the stack: the heap is what just failed.
    char line[64];
    constexpr std::string_view PREFIX = "memory allocation of ";
    constexpr std::string_view SUFFIX = " bytes failed\n";
    char* end = std::copy(PREFIX.begin(), PREFIX.end(), line);
    const IntegerText number(size);
    const std::string_view digits = number.view();
    end = std::copy(digits.begin(), digits.end(), end);
    end = std::copy(SUFFIX.begin(), SUFFIX.end(), end);
    const std::string_view text(line, static_cast<std::size_t>(end - line));
    stop_here_if_abandoned();
    // Claimed once the notice is out: the first failure is why the process ends, and one while
    // its trace is written, or the abort that follows, tells no cause of its own. The notice
    // names no check; the running ones are named after it.
    const std::string_view cause = text.substr(0, text.size() - 1);
    if (g_reporting_allocation_failure.exchange(true)) {
        write_stderr(text);
        write_stderr("skipping backtrace printing to avoid potential recursion\n");
        claim_crash(cause);
        report_crash(/*name_checks=*/true);
        std::abort();
    }
    write_stderr(text);
    claim_crash(cause);
    call_through_end_marker(&write_allocation_trace, nullptr);
    report_crash(/*name_checks=*/true);
    std::abort();
}

}  // namespace tarnwick::runner
