#pragma once

#include <pthread.h>

namespace runner {

// A thread that a check starts belongs to that check, whatever started it: std::thread,
// std::jthread, std::async or pthread_create. The runner's link interface routes every thread
// creation of the program through here, so each new thread prints into its starter's capture,
// works for its starter's check, has its stack-overflow guard and alternate signal stack, and
// runs its body through the begin marker behind a catching boundary: a failure in it writes its
// notice and ends that thread only.

// Starts one of the runner's own threads, which sets all of that up itself.
int start_runner_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg);

}  // namespace runner
