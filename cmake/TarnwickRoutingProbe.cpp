// Built and run when a project finds the runner's package: a check that prints through
// std::cout from itself and from a std::thread it starts. With --show-output both lines must
// come back under the check's name, after the report has begun, or the toolchain does not let
// the runner follow threads and capture the standard streams. A runner on the portable platform
// follows the threads started through its own start_thread only, so that is the thread tried.
#include <iostream>
#include <thread>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/print.hpp"

TARNWICK_CHECK(tarnwick_routing_probe) {
    std::cout << "probe: from the check\n";
    const auto body = [] { std::cout << "probe: from a std::thread\n"; };
#ifdef TARNWICK_PROBE_RUNNER_THREAD
    tarnwick::runner::start_thread(body).join();
#else
    std::thread(body).join();
#endif
}
