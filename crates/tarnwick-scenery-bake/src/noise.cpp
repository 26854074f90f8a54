#include "tarnwick_scenery_bake/noise.hpp"

namespace tarnwick::scenery_bake {

// std::uint32_t arithmetic is unsigned int arithmetic here, which wraps modulo 2^32 by
// definition: no widening, no overflow trap.

std::uint32_t cell_mat_scene(std::uint32_t global_cell_x, std::uint32_t global_cell_y) {
    const std::uint32_t inner = global_cell_x * 712977289u + 1813693831u;
    return global_cell_y * inner - global_cell_x * 1109124029u + 2139937281u;
}

CellMats cell_mats_per_object(std::uint32_t global_cell_x, std::uint32_t global_cell_y) {
    return CellMats{
        .cell_x_mat = 0u - global_cell_x * 1109124029u,
        .cell_y_mat = global_cell_y * 1813693831u,
        .cell_mat = global_cell_x * 1360117743u * global_cell_y + 1888038839u,
    };
}

double object_noise(std::uint32_t cell_x_mat, std::uint32_t cell_y_mat, std::uint32_t cell_mat) {
    const std::uint32_t n = cell_x_mat + cell_y_mat - cell_mat * 23399u;
    // The hash is read as unsigned: a set top bit means a value of one half or more, never a
    // negative one.
    return static_cast<double>(n) * NOISE_SCALE;
}

}  // namespace tarnwick::scenery_bake
