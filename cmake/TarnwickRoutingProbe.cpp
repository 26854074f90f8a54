// Built and run when a project finds the runner's package: a check that prints through
// std::cout from itself and from a std::thread it starts. With --show-output both lines must
// come back under the check's name, after the report has begun, or the toolchain does not let
// the runner follow threads and capture the standard streams.
#include <iostream>
#include <thread>

#include "tarnwick/runner/check.hpp"

TARNWICK_CHECK(tarnwick_routing_probe) {
    std::cout << "probe: from the check\n";
    std::thread([] { std::cout << "probe: from a std::thread\n"; }).join();
}
