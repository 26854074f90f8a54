#pragma once

#include <array>

#include "runner/check.hpp"

// The program's checks of the scenery library, in ascending order of their names; the runner
// takes them in this order.
extern const std::array<const runner::CheckDescriptor*, 4> CHECK_TABLE;
