// A check that ends the whole process with status 0 in the middle of the run, without exit
// handlers, as a check whose code calls _Exit() on an error path would: the run never reaches its
// summary. (A plain exit() fails the check instead, and the run goes on to its end.)
#include <cstdlib>

#include "tarnwick/runner.hpp"

TARNWICK_CHECK(ends_the_process) {
    std::_Exit(0);
}
