#pragma once

#include <unistd.h>

#include <cstddef>

namespace runner {

// The size of a memory page; the common 4096 bytes when the system does not say.
inline std::size_t page_size() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace runner
