#pragma once

// Everything a program of checks uses: declaring checks (check.hpp), asserting (assert.hpp),
// rendering values (render.hpp), printing and starting threads inside checks (print.hpp), and
// the entries that run checks (run.hpp).

#include "runner/assert.hpp"
#include "runner/check.hpp"
#include "runner/print.hpp"
#include "runner/render.hpp"
#include "runner/run.hpp"
