#pragma once

#include <span>

namespace tarnwick::runner {

// The process's argument vector, program path first, as the C runtime handed it over at start.
std::span<const char* const> process_args();

}  // namespace tarnwick::runner
