#include "exec/std_streams.hpp"

#include <mutex>

namespace runner {

namespace {

// Written during static initialisation, before any thread starts; read from the entry.
StreamRouter g_router = nullptr;

}  // namespace

void register_standard_stream_router(StreamRouter router) {
    g_router = router;
}

void route_standard_streams() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        if (g_router != nullptr) {
            g_router();
        }
    });
}

}  // namespace runner
