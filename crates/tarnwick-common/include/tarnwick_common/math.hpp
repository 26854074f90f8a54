#pragma once

namespace tarnwick::common {

// A point or an extent. `x` and `y` span the ground plane; `z` is the height, which the
// ground-plane footprint ignores.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

}  // namespace tarnwick::common
