#pragma once

#include "runner/failure.hpp"

#if !defined(__clang__)
#include <source_location>
#endif

// The position of the runner's own raising call, as the failure notice shows it. GCC 12 knows
// the column only through std::source_location, clang only through its builtin.
#if defined(__clang__)
#define RUNNER_RAISE_SITE()                    \
    ::runner::SourceLocation {                 \
        __FILE__, __LINE__, __builtin_COLUMN() \
    }
#else
#define RUNNER_RAISE_SITE()                                          \
    ::runner::SourceLocation {                                       \
        __FILE__, __LINE__, std::source_location::current().column() \
    }
#endif
