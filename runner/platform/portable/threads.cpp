// Threads on the portable platform: only the threads started through the runner's own start
// (tarnwick::runner::start_thread, and the runner's workers) are followed. A thread started by
// std::thread, std::async or pthread_create directly begins with no capture and works for no
// check, since nothing in standard C++ reaches the start of those.

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "base/capture.hpp"
#include "exec/thread_start.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

namespace {

void call_body(void* body) {
    (*static_cast<std::function<void()>*>(body))();
}

}  // namespace

int start_runner_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                        void* arg) {
    return pthread_create(thread, attr, routine, arg);
}

std::thread start_followed_thread(std::function<void()> body) {
    // Taken on the starting thread, before the new one exists.
    ThreadInheritance inherited = inheritance_for_new_thread();
    return std::thread([inherited = std::move(inherited), body = std::move(body)]() mutable {
        run_followed_thread(std::move(inherited), &call_body, &body);
    });
}

// exit() is the C library's own here: a check that calls it ends the process with its status.
void guard_exit() {}

}  // namespace tarnwick::runner::platform
