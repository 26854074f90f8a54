#pragma once

#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// The caller's source position, for failures the runner raises itself.
constexpr SourceLocation here(SourceLocation at = SourceLocation::current()) {
    return at;
}

}  // namespace tarnwick::runner
