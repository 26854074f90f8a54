#pragma once

// What the runner's platform reaches (runner/platform/). The portable platform follows only the
// threads started through tarnwick::runner::start_thread, leaves exit() to the C library, sees
// no exception as it is thrown, and ends the process by the signal on any fault, stack overflow
// included. A test of one of those mechanisms skips there, naming it; the build tells which
// platform it is.
#ifndef TEST_PLATFORM_PORTABLE
inline constexpr bool PLATFORM_TELLS_OVERFLOW = true;
#define SKIP_WITHOUT_FOLLOWING_EVERY_THREAD() static_cast<void>(0)
#define SKIP_WITHOUT_CATCHING_EXIT() static_cast<void>(0)
#define SKIP_WITHOUT_TELLING_OVERFLOW() static_cast<void>(0)
#define SKIP_WITHOUT_SEEING_THROWS() static_cast<void>(0)
#else
inline constexpr bool PLATFORM_TELLS_OVERFLOW = false;
#define SKIP_WITHOUT_FOLLOWING_EVERY_THREAD()                                                   \
    GTEST_SKIP() << "the portable platform follows only the threads started through "           \
                    "tarnwick::runner::start_thread, not those of std::thread, pthread_create " \
                    "or a library"
#define SKIP_WITHOUT_CATCHING_EXIT() \
    GTEST_SKIP() << "the portable platform does not catch a check's call of exit()"
#define SKIP_WITHOUT_TELLING_OVERFLOW()                                                  \
    GTEST_SKIP() << "the portable platform does not tell a stack overflow from another " \
                    "fault: both end the process by their signal"
#define SKIP_WITHOUT_SEEING_THROWS()                                                    \
    GTEST_SKIP() << "the portable platform does not see an exception as it is thrown, " \
                    "so only a raised failure carries the lines of its open scopes"
#endif

// Under qemu-user (a cross build's tests) the system itself cannot start a program of the
// emulated machine, so a program of checks cannot start the child processes of its checks
// (a copy of itself): a test of them skips there.
#ifndef TEST_UNDER_EMULATOR
#define SKIP_WITHOUT_CHILD_PROCESSES() static_cast<void>(0)
#else
#define SKIP_WITHOUT_CHILD_PROCESSES()                                                     \
    GTEST_SKIP() << "under qemu-user a program cannot start a copy of itself (the system " \
                    "runs no program of the emulated machine), so checks get no child process"
#endif
