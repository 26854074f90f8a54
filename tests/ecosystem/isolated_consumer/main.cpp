// Checks that end their process in every way a check can; each must fail or pass alone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "runner/assert.hpp"
#include "runner/check.hpp"

RUNNER_CHECK(aborts) {
    std::abort();
}

RUNNER_CHECK(exits_zero) {
    std::exit(0);
}

RUNNER_CHECK(fails_an_assertion) {
    const int answer = 41;
    RUNNER_ASSERT_EQ(answer, 42);
}

RUNNER_CHECK(hangs) {
    for (;;) {
        pause();
    }
}

RUNNER_CHECK(passes) {}

RUNNER_CHECK(prints_through_a_started_process) {
    RUNNER_ASSERT_EQ(std::system("echo from a started process"), 0);
}

RUNNER_CHECK(prints_through_printf) {
    std::printf("from printf\n");
}

RUNNER_CHECK(prints_through_write) {
    const std::string_view text = "from write\n";
    RUNNER_ASSERT_EQ(write(STDOUT_FILENO, text.data(), text.size()),
                     static_cast<ssize_t>(text.size()));
}

RUNNER_CHECK(segfaults) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

RUNNER_CHECK(throws) {
    throw std::runtime_error("thrown out of the check");
}
