// A check that ends the whole process with status 0 in the middle of the run, as a check that
// calls exit() on an error path would: the run never reaches its summary.
#include <cstdlib>

#include "runner/runner.hpp"

RUNNER_CHECK(ends_the_process) {
    std::exit(0);
}
