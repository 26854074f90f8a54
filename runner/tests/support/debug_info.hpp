#pragma once

// Stack traces show file and line of each frame, and the frames of small functions that an
// optimiser would fold into their callers, only in a build with debug information (-g). A test
// that expects them skips, saying why, in a build without it; the build tells which it is.
#ifndef TEST_WITHOUT_DEBUG_INFO
#define SKIP_WITHOUT_DEBUG_INFO() static_cast<void>(0)
#else
#define SKIP_WITHOUT_DEBUG_INFO()                                                        \
    GTEST_SKIP() << "built without debug information (-g): stack traces show no source " \
                    "positions and lose inlined frames"
#endif

// clang names a frame from line tables alone (the runner's units in RelWithDebInfo) by its bare
// function name, so a test that expects "tarnwick::runner::..." in a trace skips there.
#ifndef TEST_UNSCOPED_RUNNER_FRAMES
#define SKIP_WITHOUT_SCOPED_RUNNER_FRAMES() static_cast<void>(0)
#else
#define SKIP_WITHOUT_SCOPED_RUNNER_FRAMES()                                                \
    GTEST_SKIP() << "clang with line tables only names the runner's frames without their " \
                    "namespace"
#endif
