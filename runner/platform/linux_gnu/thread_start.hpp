#pragma once

#include <pthread.h>

// What the platform's own pthread_create (pthread_create.cpp) shares with the wraps.
namespace tarnwick::runner::platform::linux_gnu {

using ThreadCreate = int (*)(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                             void* arg);
// Starts a thread through `create` (the system's pthread_create, or whatever stands behind it)
// that the runner follows (exec/thread_start.hpp). A thread that this thread is already starting
// through it (a nested call of a pthread_create that stands in front of another) is passed
// straight on.
[[nodiscard]] int start_followed_thread(ThreadCreate create, pthread_t* thread,
                                        const pthread_attr_t* attr, void* (*routine)(void*),
                                        void* arg);

}  // namespace tarnwick::runner::platform::linux_gnu
