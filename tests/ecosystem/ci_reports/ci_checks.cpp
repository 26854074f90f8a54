// Checks that pass, fail, are ignored, fail once and then pass, and print every way a check can:
// through std::cout (captured), and through printf and write(1, ...) (not captured).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "runner/runner.hpp"

RUNNER_CHECK(passes) {
    RUNNER_ASSERT_EQ(2 + 2, 4);
}

RUNNER_CHECK(fails) {
    RUNNER_ASSERT_EQ(2 + 2, 5);
}

RUNNER_CHECK(is_ignored, runner::ignore("needs the whole world"), runner::CheckKind::Integration) {}

RUNNER_CHECK(prints_with_cout) {
    std::cout << "from cout\n";
}

RUNNER_CHECK(prints_with_printf) {
    std::printf("from printf\n");
    std::fflush(stdout);
}

RUNNER_CHECK(prints_with_write) {
    constexpr std::string_view TEXT = "from write\n";
    RUNNER_ASSERT_EQ(::write(1, TEXT.data(), TEXT.size()), static_cast<ssize_t>(TEXT.size()));
}

// Fails on its first run only, which leaves a marker at FLAKY_MARKER; the retry passes.
RUNNER_CHECK(fails_first_time) {
    const char* marker = std::getenv("FLAKY_MARKER");
    RUNNER_ASSERT(marker != nullptr);
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
    RUNNER_ASSERT(fd < 0);
}
