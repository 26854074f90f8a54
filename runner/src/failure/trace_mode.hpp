#pragma once

#include <cstdint>

namespace tarnwick::runner {

enum class TraceMode : std::uint8_t { ShortTrace = 0, FullTrace = 1, NoTrace = 2 };

// The mode a value of BACKTRACE asks for; `value` is null when the variable is not set.
TraceMode trace_mode_from(const char* value);

// The process's mode: the one settled when the run's settings were read, or, for a notice
// written before that, BACKTRACE as it is at the first call. Once resolved either way it stays:
// later changes of the variable are ignored.
TraceMode process_trace_mode();

// Fixes the process's mode to `mode`, unless a notice already resolved it.
void settle_trace_mode(TraceMode mode);

}  // namespace tarnwick::runner
