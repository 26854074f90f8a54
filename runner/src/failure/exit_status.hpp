#pragma once

namespace tarnwick::runner {

// The status a failed program exits with: a check failed, the command line or the report's
// output failed, or a failure on the main thread was never caught.
inline constexpr int EXIT_FAILED = 101;

}  // namespace tarnwick::runner
