// A program with a main of its own: it runs its checks, gets the exit status back, and goes on
// to write a summary of its own before it ends with that status.
#include <cstdio>

#include "tarnwick/runner.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

using namespace tarnwick::scenery_bake;

TARNWICK_CHECK(scene_hash_is_stable) {
    TARNWICK_ASSERT_EQ(cell_mat_scene(42, 314), 2131657273u);
}

TARNWICK_CHECK(landblock_is_eight_cells) {
    TARNWICK_ASSERT_EQ(LANDBLOCK_SIZE, 8 * CELL_SIZE);
}

int main(int argc, char* argv[]) {
    const int status = tarnwick::runner::run_checks_and_return(argc, argv);
    std::printf("scenery checks done: %s (status %d)\n", status == 0 ? "all passed" : "failures",
                status);
    return status;
}
