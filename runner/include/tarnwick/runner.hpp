#pragma once

// Everything a program of checks uses: declaring checks (check.hpp), fixtures (fixture.hpp),
// cases (cases.hpp), asserting and expecting (assert.hpp), matchers and approximate comparisons
// (match.hpp), context for several assertions (scope.hpp), rendering values (render.hpp),
// printing inside checks (print.hpp), the entries that run checks (run.hpp), and the release
// (version.hpp). Threads that inherit a check's capture through start_thread (thread.hpp) are
// left out: every std::thread a check starts inherits it as well, and <thread> would double
// what this header costs to compile.
//
// Linking tarnwick::runner changes a few things for the whole process: it replaces operator new
// and delete, ignores SIGPIPE, reopens closed standard descriptors, handles SIGSEGV and SIGBUS,
// and routes thread starts and exit(). docs/adopters-guide.md, "What linking the runner changes
// in your process", lists every effect, why it is there and how to live with it.

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/cases.hpp"
#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/fixture.hpp"
#include "tarnwick/runner/match.hpp"
#include "tarnwick/runner/print.hpp"
#include "tarnwick/runner/render.hpp"
#include "tarnwick/runner/run.hpp"
#include "tarnwick/runner/scope.hpp"
#include "tarnwick/runner/version.hpp"
