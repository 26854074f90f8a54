#include "failure/trace_mode.hpp"

#include <atomic>
#include <string_view>

#include "base/environment.hpp"
#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide because every notice on every thread must agree on the mode once one has been
// written. 0 = not yet resolved, otherwise the mode's number plus one.
constinit std::atomic<std::uint8_t> g_trace_mode_cache{0};

}  // namespace

TraceMode trace_mode_from(const char* value) {
    // A value that is not valid text counts as unset, like every variable the runner reads.
    if (value == nullptr || !is_valid_utf8(value)) {
        return TraceMode::NoTrace;
    }
    const std::string_view text(value);
    if (text == "0") {
        return TraceMode::NoTrace;
    }
    if (text == "full") {
        return TraceMode::FullTrace;
    }
    return TraceMode::ShortTrace;
}

namespace {

std::uint8_t cached_value(TraceMode mode) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) + 1);
}

}  // namespace

TraceMode process_trace_mode() {
    std::uint8_t cached = g_trace_mode_cache.load(std::memory_order_acquire);
    if (cached != 0) {
        return static_cast<TraceMode>(cached - 1);
    }
    // The one variable read after the parse: the first notice fixes the mode as BACKTRACE is
    // then, on whichever thread writes it. Read without building a std::string: the
    // out-of-memory notice resolves the mode too.
    const TraceMode resolved = trace_mode_from(Environment::process().raw(env::BACKTRACE));
    if (g_trace_mode_cache.compare_exchange_strong(cached, cached_value(resolved),
                                                   std::memory_order_acq_rel)) {
        return resolved;
    }
    // Another thread resolved it first; its answer stands.
    return static_cast<TraceMode>(cached - 1);
}

}  // namespace tarnwick::runner
