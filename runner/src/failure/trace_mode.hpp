#pragma once

#include <cstdint>

namespace tarnwick::runner {

enum class TraceMode : std::uint8_t { ShortTrace = 0, FullTrace = 1, NoTrace = 2 };

// The mode a value of BACKTRACE asks for; `value` is null when the variable is not set.
TraceMode trace_mode_from(const char* value);

// The process's mode: BACKTRACE is read at the first call only, and later changes of the
// variable are ignored.
TraceMode process_trace_mode();

}  // namespace tarnwick::runner
