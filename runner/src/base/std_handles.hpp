#pragma once

#include <mutex>

namespace runner {

// The process's standard output and standard error handles. Writers whose text must not
// interleave with other writers' take the handle's lock; a failure that cannot unwind takes both
// for good, so that nothing reaches the streams after its notice before the process aborts.
std::mutex& stdout_handle_lock();
std::mutex& stderr_handle_lock();

}  // namespace runner
