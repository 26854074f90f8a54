#pragma once

// Deprecated: include "tarnwick/runner/assert.hpp". This path and the names of deprecated_names.hpp
// go in 2.0.

#include "runner/deprecated_names.hpp"
#include "tarnwick/runner/assert.hpp"
