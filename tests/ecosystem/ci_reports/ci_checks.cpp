// Checks that pass, fail, are ignored, fail once and then pass, and print every way a check can:
// through std::cout (captured), and through printf and write(1, ...) (not captured).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "tarnwick/runner.hpp"

TARNWICK_CHECK(passes) {
    TARNWICK_ASSERT_EQ(2 + 2, 4);
}

TARNWICK_CHECK(fails) {
    TARNWICK_ASSERT_EQ(2 + 2, 5);
}

TARNWICK_CHECK(is_ignored, tarnwick::runner::ignore("needs the whole world"),
               tarnwick::runner::CheckKind::Integration) {}

TARNWICK_CHECK(prints_with_cout) {
    std::cout << "from cout\n";
}

TARNWICK_CHECK(prints_with_printf) {
    std::printf("from printf\n");
    std::fflush(stdout);
}

TARNWICK_CHECK(prints_with_write) {
    constexpr std::string_view TEXT = "from write\n";
    TARNWICK_ASSERT_EQ(::write(1, TEXT.data(), TEXT.size()), static_cast<ssize_t>(TEXT.size()));
}

// Fails on its first run only, which leaves a marker at FLAKY_MARKER; the retry passes.
TARNWICK_CHECK(fails_first_time) {
    const char* marker = std::getenv("FLAKY_MARKER");
    TARNWICK_ASSERT(marker != nullptr);
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
    TARNWICK_ASSERT(fd < 0);
}
