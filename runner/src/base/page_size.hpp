#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace tarnwick::runner {

// The size of a memory page; the common 4096 bytes when the system does not say. Asked of the
// system once: every thread a check starts needs it, and the question costs more than the rest
// of what such a thread does with it. Lock-free, so a signal handler may ask too.
inline std::size_t page_size() {
    static constinit std::atomic<std::size_t> cached{0};
    std::size_t size = cached.load(std::memory_order_relaxed);
    if (size == 0) {
        const long asked = sysconf(_SC_PAGESIZE);
        size = asked > 0 ? static_cast<std::size_t>(asked) : 4096;
        cached.store(size, std::memory_order_relaxed);
    }
    return size;
}

}  // namespace tarnwick::runner
