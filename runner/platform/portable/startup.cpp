// What runs before main on the portable platform: the runner's start-up, from a constructor of
// the highest priority the compiler lets a program use, so that it runs ahead of every ordinary
// static constructor; the argument vector from /proc/self/cmdline, since nothing before main
// hands it over portably.

#include <fstream>
#include <iterator>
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
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(cmdline),
                              std::istreambuf_iterator<char>()};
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
