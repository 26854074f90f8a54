#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::scenery_bake {

// Vertices along one side of a landblock; a landblock is eight cells wide.
inline constexpr std::size_t LANDBLOCK_SIDE_VERTICES = 9;
// Side of one terrain cell, in world units.
inline constexpr float CELL_SIZE = 24.0f;
// Side of one landblock, in world units.
inline constexpr float LANDBLOCK_SIZE = static_cast<float>(LANDBLOCK_SIDE_VERTICES - 1) * CELL_SIZE;
// Maps a 32-bit hash into [0, 1). Deliberately the double nearest 2.3283064e-10, a hair below
// 2^-32: baked scenery depends on these exact bits, so it must not be "corrected" to 2^-32.
inline constexpr double NOISE_SCALE = 2.3283064e-10;

// The per-object hash terms of a global cell, in the order `object_noise` takes them.
struct CellMats {
    std::uint32_t cell_x_mat = 0;
    std::uint32_t cell_y_mat = 0;
    std::uint32_t cell_mat = 0;

    friend bool operator==(const CellMats&, const CellMats&) = default;
};

// All hashing wraps modulo 2^32, so that every platform bakes the same scenery.

// The scene hash of a global terrain cell.
std::uint32_t cell_mat_scene(std::uint32_t global_cell_x, std::uint32_t global_cell_y);

// The three per-object hash terms of a global terrain cell.
CellMats cell_mats_per_object(std::uint32_t global_cell_x, std::uint32_t global_cell_y);

// Noise in [0, 1) from the per-object terms of a cell.
double object_noise(std::uint32_t cell_x_mat, std::uint32_t cell_y_mat, std::uint32_t cell_mat);

}  // namespace tarnwick::scenery_bake
