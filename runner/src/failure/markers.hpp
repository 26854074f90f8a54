#pragma once

#include <functional>

namespace runner {

// Short stack traces show only the frames between the two markers: everything a check called,
// and nothing of the runner above it. The runner calls each check, each spawned thread's body
// and the program's main work through this frame.
void call_through_begin_marker(const std::function<void()>& fn);

}  // namespace runner
