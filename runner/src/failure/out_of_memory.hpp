#pragma once

#include <cstddef>

namespace tarnwick::runner {

// Writes the notice of an allocation of `size` bytes that could not be satisfied, with a trace
// or the hint by the process's trace mode, and aborts. The global allocation functions call it
// when the allocator and every new-handler have given up.
[[noreturn]] void report_allocation_failure(std::size_t size);

}  // namespace tarnwick::runner
