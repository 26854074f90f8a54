#pragma once

// Deprecated: include "tarnwick/runner.hpp". This path and the names of deprecated_names.hpp go
// in 2.0.

#include "runner/deprecated_names.hpp"
#include "tarnwick/runner.hpp"
// The 1.x paths keep bringing start_thread.
#include "tarnwick/runner/thread.hpp"
