// The standard streams on the portable platform: std::cout, std::cerr and std::clog get a
// stream buffer of the runner's own, swapped in with rdbuf(), which sends a capturing thread's
// text to its capture buffer and everything else to the stream's original buffer.

#include <iostream>
#include <mutex>

#include "platform/platform.hpp"
#include "shared/capturing_stream_buffer.hpp"

namespace tarnwick::runner::platform {

void route_standard_streams() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        shared::route(std::cout);
        shared::route(std::cerr);
        shared::route(std::clog);
    });
}

}  // namespace tarnwick::runner::platform
