// What runs before main: the runner's start-up, ahead of every ordinary static constructor.

#include <cstddef>
#include <span>

#include "platform/platform.hpp"
#include "run/process.hpp"

namespace tarnwick::runner::platform {

namespace {

// The argument vector as the C runtime handed it over; written once before main, read-only
// afterwards, and global because only the start-up hook ever sees it.
int g_argc = 0;
char** g_argv = nullptr;

void start_process_before_main(int argc, char** argv, char** /*envp*/) {
    start_process();
    g_argc = argc;
    g_argv = argv;
}

using InitFunction = void (*)(int, char**, char**);

// The C runtime calls init_array entries with the argument vector and environment. A priority
// section runs this ahead of every ordinary static constructor, so no constructor can open a
// file on a closed standard descriptor first.
[[gnu::used, gnu::section(".init_array.00200")]] const InitFunction START_PROCESS =
    &start_process_before_main;

}  // namespace

std::span<const char* const> process_args() {
    if (g_argv == nullptr || g_argc <= 0) {
        return {};
    }
    return {g_argv, static_cast<std::size_t>(g_argc)};
}

}  // namespace tarnwick::runner::platform
