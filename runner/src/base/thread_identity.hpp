#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace runner {

// The name failure notices show: a worker bears its check's full name (the system's own thread
// name is cut to 15 bytes), the main thread "main", any other unnamed thread "<unnamed>".
void set_current_thread_name(std::string_view name);
std::string_view current_thread_name();
void mark_current_thread_as_main();
// The kernel's id of the calling thread.
pid_t current_thread_id();

}  // namespace runner
