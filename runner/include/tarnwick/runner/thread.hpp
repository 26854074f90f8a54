#pragma once

// Apart from print.hpp and tarnwick/runner.hpp, because <thread> and <functional> cost more to
// compile than every other part of the runner together: only a program that starts threads this
// way pays for them.

#include <functional>
#include <thread>

namespace tarnwick::runner {

// Starts a thread. Kept for programs written before std::thread did the same: every thread a
// check starts, by whatever means, prints into the same capture buffer as its starter, runs with
// its stack-overflow guard recorded, and ends alone when a failure is raised in it.
std::thread start_thread(std::function<void()> body);

}  // namespace tarnwick::runner
