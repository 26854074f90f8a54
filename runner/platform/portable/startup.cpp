// What runs before main on the portable platform: the runner's start-up, from a constructor of
// the highest priority the compiler lets a program use, so that it runs ahead of every ordinary
// static constructor; the argument vector from /proc/self/cmdline, since nothing before main
// hands it over portably.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "run/process.hpp"

namespace tarnwick::runner::platform {

namespace {

[[gnu::constructor(101)]] void start_process_before_main() {
    start_process();
}

}  // namespace

std::span<const char* const> process_args() {
    // Read once, on the first call, and kept for the process's life.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> read;
        // Read with the system's calls: a file stream would build a locale for a few bytes.
        std::string all;
        const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char block[4096];
            for (ssize_t got = 0; (got = ::read(fd, block, sizeof block)) > 0;) {
                all.append(block, static_cast<std::size_t>(got));
            }
            close(fd);
        }
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = all.find('\0', at);
            read.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return read;
    }();
    static const std::vector<const char*> pointers = [] {
        std::vector<const char*> out;
        out.reserve(words.size());
        for (const std::string& word : words) {
            out.push_back(word.c_str());
        }
        return out;
    }();
    return {pointers.data(), pointers.size()};
}

}  // namespace tarnwick::runner::platform
