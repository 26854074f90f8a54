#pragma once

#include <sys/types.h>
#include <string_view>

namespace tarnwick::runner {

// The name failure notices show: a worker bears its check's full name (the system's own thread
// name is cut to 15 bytes), the main thread "main", any other unnamed thread "<unnamed>". The
// name is kept by reference: it must stay valid until the thread forgets it or ends.
void set_current_thread_name(std::string_view name);
// The name notices show, leaving the system's name as it is: for a thread that runs one check
// after another, where renaming it for the system each time would cost a call per check.
void set_current_thread_notice_name(std::string_view name);
std::string_view current_thread_name();
// The name given to the calling thread, or empty; asks the kernel for nothing.
std::string_view own_thread_name();
void mark_current_thread_as_main();
// The kernel's id of the calling thread. Safe in a signal handler.
pid_t current_thread_id();

}  // namespace tarnwick::runner
