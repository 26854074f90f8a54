#include "tarnwick_scenery_bake/aabb.hpp"

#include <math.h>  // sincosf, the C library's single-precision pair

#include <limits>

namespace tarnwick::scenery_bake {

bool Aabb2D::intersects(const Aabb2D& other) const {
    // Strict separation tests: touching rectangles intersect, and a comparison with NaN is
    // false, so NaN never separates.
    return !(max_x < other.min_x || min_x > other.max_x || max_y < other.min_y ||
             min_y > other.max_y);
}

Aabb2D transform_local_aabb(LocalBounds local, float tx, float ty, float rotation_rad,
                            float scale) {
    float s = 0.0f;
    float c = 0.0f;
    // Near-zero sines and cosines are used as computed, never snapped to zero: footprints must
    // match those baked elsewhere bit for bit.
    ::sincosf(rotation_rad, &s, &c);

    const float corners[4][2] = {
        {local.min.x, local.min.y},
        {local.max.x, local.min.y},
        {local.min.x, local.max.y},
        {local.max.x, local.max.y},
    };

    constexpr float INF = std::numeric_limits<float>::infinity();
    float min_x = INF;
    float min_y = INF;
    float max_x = -INF;
    float max_y = -INF;
    for (const auto& corner : corners) {
        const float sx = corner[0] * scale;
        const float sy = corner[1] * scale;
        // This file is built without contraction, so each product is rounded on its own.
        const float rx = sx * c - sy * s;
        const float ry = sx * s + sy * c;
        const float wx = rx + tx;
        const float wy = ry + ty;
        // Plain strict comparisons: a NaN corner never enters the fold.
        if (wx < min_x) {
            min_x = wx;
        }
        if (wy < min_y) {
            min_y = wy;
        }
        if (wx > max_x) {
            max_x = wx;
        }
        if (wy > max_y) {
            max_y = wy;
        }
    }
    return Aabb2D{min_x, min_y, max_x, max_y};
}

}  // namespace tarnwick::scenery_bake
