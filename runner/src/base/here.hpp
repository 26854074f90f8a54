#pragma once

#include "tarnwick/runner/failure.hpp"

#if !defined(__clang__)
#include <source_location>
#endif

namespace tarnwick::runner {

// The caller's source position, for failures the runner raises itself. GCC 12 offers the
// position only through std::source_location, which clang 14 cannot compile with this standard
// library; clang has the builtins instead.
#if defined(__clang__)
inline SourceLocation here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                           unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
}
#else
inline SourceLocation here(std::source_location at = std::source_location::current()) {
    return {at.file_name(), at.line(), at.column()};
}
#endif

}  // namespace tarnwick::runner
