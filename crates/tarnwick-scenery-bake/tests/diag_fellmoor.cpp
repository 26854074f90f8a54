// The checks of the scenery library's public surface, and the table that hands them to the
// check runner. The table records where each check's name stands in this file, and a failed
// assertion reports its own line and column: nothing above the table may move, and formatting
// stays off until then.
// clang-format off
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "check_table.hpp"
#include "tarnwick/runner/assert.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

using namespace tarnwick::scenery_bake;

// Each name is indented so that it starts in the column the table gives.
static void
   public_constants_have_expected_values() {
    TARNWICK_ASSERT_EQ(LANDBLOCK_SIDE_VERTICES, std::size_t{9});
    TARNWICK_ASSERT_EQ(CELL_SIZE, 24.0f);
    TARNWICK_ASSERT_EQ(LANDBLOCK_SIZE, 192.0f);
    TARNWICK_ASSERT_EQ(NOISE_SCALE, 2.3283064e-10);
}

static void
   public_types_construct_and_compare() {
    const ScenicPlacement p1{
        .obj_id = 1,
        .x = 1.0f,
        .y = 2.0f,
        .z = 3.0f,
        .qw = 1.0f,
        .qx = 0.0f,
        .qy = 0.0f,
        .qz = 0.0f,
        .scale = 1.0f,
        .source_cell_x = 0,
        .source_cell_y = 0,
        .source_obj_idx = 0,
        .identity = GeneratedSceneryIdentity{},
    };
    const ScenicPlacement p2 = p1;
    TARNWICK_ASSERT_EQ(p1, p2);

    const Aabb2D a{0.0f, 0.0f, 1.0f, 1.0f};
    TARNWICK_ASSERT(a.intersects(a), "assertion failed: a.intersects(&a)");

    const LocalBounds b{Vector3{-1.0f, -1.0f, -1.0f}, Vector3{1.0f, 1.0f, 1.0f}};
    const Aabb2D world = transform_local_aabb(b, 5.0f, 5.0f, 0.0f, 1.0f);
    TARNWICK_ASSERT_EQ(world, Aabb2D{4.0f, 4.0f, 6.0f, 6.0f});
}

static void
   generated_scenery_identity_stable_id_is_canonical_and_unique() {
    const GeneratedSceneryIdentity id{
        .landblock_id = 0xA9B40000,
        .scene_id = 0x12000123,
        .terrain_index = 40,
        .template_index = 7,
        .source_did = 0x02000ABC,
    };
    // Ids in lowercase hexadecimal with their leading zeros, indices in decimal.
    TARNWICK_ASSERT_EQ(id.stable_id(),
                     "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc");

    // One template further along is another object, and its text must say so. This compares
    // the texts, not the identities: a hash or an equality of identities that ignored the
    // template index would pass here and be caught below, where the identities themselves are
    // the keys.
    GeneratedSceneryIdentity other = id;
    other.template_index = 8;
    TARNWICK_ASSERT_NE(id.stable_id(), other.stable_id());

    std::unordered_set<GeneratedSceneryIdentity> set;
    TARNWICK_ASSERT(set.insert(id).second, "assertion failed: set.insert(id)");
    TARNWICK_ASSERT(!set.insert(id).second, "assertion failed: !set.insert(id)");
    TARNWICK_ASSERT(set.insert(other).second, "assertion failed: set.insert(other)");
}

static void
   public_noise_helpers_callable() {
    const std::uint32_t cm = cell_mat_scene(42, 314);
    TARNWICK_ASSERT_EQ(cm, std::uint32_t{0x7F0E8239});
    const auto [a, b, c] = cell_mats_per_object(42, 314);
    const double n = object_noise(a, b, c);
    TARNWICK_ASSERT(std::isfinite(n) && -1.0 <= n && n < 1.0,
                  "assertion failed: n.is_finite() && (-1.0..1.0).contains(&n)");
}
// clang-format on

namespace {

// The runner calls a check through a body that returns success or a failure text; these checks
// report failures only by raising them.
template <void (*Check)()>
tarnwick::runner::CheckOutcome body() {
    Check();
    return std::nullopt;
}

// Every name starts in column 4 of its line.
constexpr std::uint64_t NAME_COL = 4;

constexpr tarnwick::runner::CheckDescriptor IDENTITY_ROW =
    tarnwick::runner::check("generated_scenery_identity_stable_id_is_canonical_and_unique",
                            body<generated_scenery_identity_stable_id_is_canonical_and_unique>)
        .at(__FILE__, 55, NAME_COL)
        .integration();
constexpr tarnwick::runner::CheckDescriptor CONSTANTS_ROW =
    tarnwick::runner::check("public_constants_have_expected_values",
                            body<public_constants_have_expected_values>)
        .at(__FILE__, 19, NAME_COL)
        .integration();
constexpr tarnwick::runner::CheckDescriptor NOISE_ROW =
    tarnwick::runner::check("public_noise_helpers_callable", body<public_noise_helpers_callable>)
        .at(__FILE__, 82, NAME_COL)
        .integration();
constexpr tarnwick::runner::CheckDescriptor RECORDS_ROW =
    tarnwick::runner::check("public_types_construct_and_compare",
                            body<public_types_construct_and_compare>)
        .at(__FILE__, 27, NAME_COL)
        .integration();

}  // namespace

const std::array<const tarnwick::runner::CheckDescriptor*, 4> CHECK_TABLE = {
    &IDENTITY_ROW,
    &CONSTANTS_ROW,
    &NOISE_ROW,
    &RECORDS_ROW,
};
