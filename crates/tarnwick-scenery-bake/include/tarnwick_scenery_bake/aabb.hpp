#pragma once

#include <string_view>

#include "tarnwick_common/math.hpp"

namespace tarnwick::scenery_bake {

using tarnwick::common::Vector3;

// An object's box in its own coordinates: `min` holds the smallest and `max` the largest
// coordinate on each axis. Stored as given; nothing reorders them.
struct LocalBounds {
    Vector3 min;
    Vector3 max;
};

// An axis-aligned rectangle on the ground plane. Stored as given, inverted or not.
struct Aabb2D {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    // Whether the rectangles overlap or touch: sharing an edge or a corner counts. A NaN
    // coordinate never separates two rectangles.
    bool intersects(const Aabb2D& other) const;

    // Field by field with float equality: a NaN field makes the rectangle unequal even to itself.
    friend bool operator==(const Aabb2D&, const Aabb2D&) = default;

    static constexpr std::string_view debug_name = "Aabb2D";
    template <class F>
    void for_each_field(F&& f) const {
        f("min_x", min_x);
        f("min_y", min_y);
        f("max_x", max_x);
        f("max_y", max_y);
    }
};

// The ground-plane rectangle that encloses an object after it is scaled about its local
// origin, turned counter-clockwise by `rotation_rad` and moved to (`tx`, `ty`). Computed in
// single precision with one rounding per operation, so that every platform bakes the same
// footprints.
Aabb2D transform_local_aabb(LocalBounds local, float tx, float ty, float rotation_rad, float scale);

}  // namespace tarnwick::scenery_bake
