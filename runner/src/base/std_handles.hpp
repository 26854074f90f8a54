#pragma once

#include <mutex>

namespace tarnwick::runner {

// The process's standard output and standard error handles. Writers whose text must not
// interleave with other writers' take the handle's lock; a failure that cannot unwind takes both
// for good, so that nothing reaches the streams after its notice before the process aborts.
std::mutex& stdout_handle_lock();
std::mutex& stderr_handle_lock();

// The descriptor that leads where the process's standard output led when it started: 1, unless a
// report moved it to keep a document whole (descriptor 1 then leads to standard error). What
// belongs on standard output beside the report, such as a failing check's captured bytes before
// the process aborts, goes there.
int standard_output_fd();
void set_standard_output_fd(int fd);

}  // namespace tarnwick::runner
