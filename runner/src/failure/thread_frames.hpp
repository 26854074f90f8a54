#pragma once

#include <cstddef>
#include <memory>

#include "failure/frame_source.hpp"

namespace tarnwick::runner {

// The calling thread's stack, at most `limit` frames of it, resolved through the program's own
// debug information with the symbol table as the fallback for code compiled without it. The debug
// information is loaded at the first call and kept for the rest of the process.
std::unique_ptr<FrameSource> thread_frames(std::size_t limit);

}  // namespace tarnwick::runner
