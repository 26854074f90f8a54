#pragma once

#include <pthread.h>

namespace tarnwick::runner {

// A thread that a check starts belongs to that check, whatever started it: std::thread,
// std::jthread, std::async or pthread_create. The runner's link interface routes every thread
// creation of the program through here, so each new thread prints into its starter's capture,
// works for its starter's check, has its stack-overflow guard and alternate signal stack, and
// runs its body through the begin marker behind a catching boundary: a failure in it writes its
// notice and ends that thread only.

// Starts one of the runner's own threads, which sets all of that up itself.
[[nodiscard]] int start_runner_thread(pthread_t* thread, const pthread_attr_t* attr,
                                      void* (*routine)(void*), void* arg);

using ThreadCreate = int (*)(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                             void* arg);
// Starts a thread through `create` (the system's pthread_create, or whatever stands behind it)
// that the runner follows as above. A thread that this thread is already starting through it
// (a nested call of a pthread_create that stands in front of another) is passed straight on.
[[nodiscard]] int start_followed_thread(ThreadCreate create, pthread_t* thread,
                                        const pthread_attr_t* attr, void* (*routine)(void*),
                                        void* arg);

}  // namespace tarnwick::runner
