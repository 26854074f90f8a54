// The same four checks as a GoogleTest program: the runner a C++ user would otherwise pick, built
// as such a user would build it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <unordered_set>

#include "tarnwick_scenery_bake/scenery_bake.hpp"

using namespace tarnwick::scenery_bake;

// Checks the scenery library's identity text, constants, noise helpers and value types in four
// tests. Each builds its own values and shares no state, so they can run singly or in any order.
// An ASSERT macro leaves its test at the first failure, so the lines after it can rely on what it
// tested.
TEST(Scenery, generated_scenery_identity_stable_id_is_canonical_and_unique) {
    const GeneratedSceneryIdentity id{0xA9B40000u, 0x12000123u, 40, 7, 0x02000ABCu};
    ASSERT_EQ(id.stable_id(), "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc");
    GeneratedSceneryIdentity other = id;
    other.template_index = 8;
    ASSERT_NE(id.stable_id(), other.stable_id());
    std::unordered_set<GeneratedSceneryIdentity> set;
    ASSERT_TRUE(set.insert(id).second);
    ASSERT_FALSE(set.insert(id).second);
    ASSERT_TRUE(set.insert(other).second);
}

TEST(Scenery, public_constants_have_expected_values) {
    ASSERT_EQ(LANDBLOCK_SIDE_VERTICES, std::size_t{9});
    // ASSERT_EQ compares floating-point values with ==, without tolerance, so each constant must
    // equal its literal exactly.
    ASSERT_EQ(CELL_SIZE, 24.0f);
    ASSERT_EQ(LANDBLOCK_SIZE, 192.0f);
    ASSERT_EQ(NOISE_SCALE, 2.3283064e-10);
}

TEST(Scenery, public_noise_helpers_callable) {
    ASSERT_EQ(cell_mat_scene(42, 314), 0x7F0E8239u);
    const CellMats m = cell_mats_per_object(42, 314);
    const double n = object_noise(m.cell_x_mat, m.cell_y_mat, m.cell_mat);
    ASSERT_TRUE(std::isfinite(n) && -1.0 <= n && n < 1.0);
}

TEST(Scenery, public_types_construct_and_compare) {
    ScenicPlacement p1{};
    p1.obj_id = 1;
    p1.x = 1.0f;
    p1.y = 2.0f;
    p1.z = 3.0f;
    p1.qw = 1.0f;
    p1.scale = 1.0f;
    const ScenicPlacement p2 = p1;
    ASSERT_TRUE(p1 == p2);
    const Aabb2D a{0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_TRUE(a.intersects(a));
    const LocalBounds b{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    // The parentheses around the expected box are needed: without them the preprocessor would
    // split the macro's argument at the commas inside the braces.
    ASSERT_TRUE(transform_local_aabb(b, 5.0f, 5.0f, 0.0f, 1.0f) ==
                (Aabb2D{4.0f, 4.0f, 6.0f, 6.0f}));
}
