// Checks that end their process in every way a check can; each must fail or pass alone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/check.hpp"

// Raises SIGABRT, so neither exit handlers nor a stdio flush run.
TARNWICK_CHECK(aborts) {
    std::abort();
}

// Ends with a success status although the check never returned.
TARNWICK_CHECK(exits_zero) {
    std::exit(0);
}

TARNWICK_CHECK(fails_an_assertion) {
    const int answer = 41;
    TARNWICK_ASSERT_EQ(answer, 42);
}

TARNWICK_CHECK(hangs) {
    // pause() returns after a handled signal, hence the loop.
    for (;;) {
        pause();
    }
}

TARNWICK_CHECK(passes) {}

TARNWICK_CHECK(prints_through_a_started_process) {
    // The shell inherits this process's standard output and writes there directly, bypassing
    // std::cout.
    TARNWICK_ASSERT_EQ(std::system("echo from a started process"), 0);
}

TARNWICK_CHECK(prints_through_printf) {
    // Not flushed here, so the text may stay in the stdio buffer after the check returns.
    std::printf("from printf\n");
}

TARNWICK_CHECK(prints_through_write) {
    const std::string_view text = "from write\n";
    // A short write fails the check too.
    TARNWICK_ASSERT_EQ(write(STDOUT_FILENO, text.data(), text.size()),
                       static_cast<ssize_t>(text.size()));
}

TARNWICK_CHECK(segfaults) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TARNWICK_CHECK(throws) {
    throw std::runtime_error("thrown out of the check");
}
