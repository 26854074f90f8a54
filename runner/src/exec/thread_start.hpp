#pragma once

#include "base/capture.hpp"

namespace tarnwick::runner {

// A thread that a check starts belongs to that check, whatever started it: std::thread,
// std::jthread, std::async or pthread_create. The platform routes every thread creation of the
// program that it reaches through here, so each new thread prints into its starter's capture,
// works for its starter's check, has its stack-overflow guard and alternate signal stack, and
// runs its body through the begin marker behind a catching boundary: a failure in it writes its
// notice and ends that thread only.

// The whole life of a followed thread, on that thread: takes on what its starter handed it
// (`inherited`, taken on the starting thread with inheritance_for_new_thread), runs
// `body(context)`, and gives it all back, also when the thread ends early (pthread_exit,
// cancellation).
void run_followed_thread(ThreadInheritance inherited, void (*body)(void*), void* context);

}  // namespace tarnwick::runner
