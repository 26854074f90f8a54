// A program whose one check passes, and whose process then ends with status 3 from the
// destructor of a static object, after main has returned the run's status 0. A listing runs no
// check and ends well, so that the checks can be found.
#include <atomic>
#include <cstdlib>

#include "tarnwick/runner.hpp"

namespace {

struct EndsTheProcessAfterARun {
    EndsTheProcessAfterARun() = default;
    EndsTheProcessAfterARun(const EndsTheProcessAfterARun&) = delete;
    EndsTheProcessAfterARun& operator=(const EndsTheProcessAfterARun&) = delete;
    EndsTheProcessAfterARun(EndsTheProcessAfterARun&&) = delete;
    EndsTheProcessAfterARun& operator=(EndsTheProcessAfterARun&&) = delete;
    ~EndsTheProcessAfterARun() {
        if (ran.load()) {
            std::_Exit(3);
        }
    }
    std::atomic<bool> ran{false};
};

EndsTheProcessAfterARun ends_the_process;

}  // namespace

TARNWICK_CHECK(passes_before_the_destructor) {
    ends_the_process.ran.store(true);
    TARNWICK_ASSERT_EQ(2 + 2, 4);
}

int main(int argc, char* argv[]) {
    return tarnwick::runner::run_checks_and_return(argc, argv);
}
