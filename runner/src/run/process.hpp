#pragma once

namespace tarnwick::runner {

// Process start-up that must happen before any other code of the program runs: the platform
// calls it before every ordinary static constructor (platform/platform.hpp: process_args keeps
// the argument vector it saw then).
void start_process();

}  // namespace tarnwick::runner
