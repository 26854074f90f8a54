#pragma once

#include <array>

#include "tarnwick/runner/check.hpp"

// The program's checks of the scenery library, in ascending order of their names; the runner
// takes them in this order.
extern const std::array<const tarnwick::runner::CheckDescriptor*, 4> CHECK_TABLE;
