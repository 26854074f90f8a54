// Checks of the scenery library, one line each to declare. The checks whose names end in
// "_on_purpose" fail, so that the report shows what each assertion prints.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/runner.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

using namespace tarnwick::scenery_bake;

TARNWICK_CHECK(stable_id_names_the_landblock) {
    const GeneratedSceneryIdentity id{.landblock_id = 0xA9B40000,
                                      .scene_id = 0x12000123,
                                      .terrain_index = 40,
                                      .template_index = 7,
                                      .source_did = 0x02000ABC};
    TARNWICK_ASSERT_EQ(id.stable_id(),
                       "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc");
}

TARNWICK_CHECK(object_noise_stays_in_range) {
    const auto [a, b, c] = cell_mats_per_object(42, 314);
    const double n = object_noise(a, b, c);
    // The range is half open: -1.0 itself is accepted, 1.0 is not.
    TARNWICK_ASSERT_GE(n, -1.0);
    TARNWICK_ASSERT_LT(n, 1.0, "noise of cell ", 42, ",", 314);
}

TARNWICK_CHECK(equality_fails_on_purpose) {
    // The hash is 2131657273, so the comparison with 5 fails.
    TARNWICK_ASSERT_EQ(cell_mat_scene(42, 314), 5u, "scene hash of cell ", 42, ",", 314);
}

TARNWICK_CHECK(ordering_fails_on_purpose) {
    // Eight cells of 24 make exactly 192, and equal values are not less.
    TARNWICK_ASSERT_LT(LANDBLOCK_SIZE, 8 * CELL_SIZE);
}

TARNWICK_CHECK(condition_fails_on_purpose) {
    const Aabb2D near{0.0f, 0.0f, 1.0f, 1.0f};
    const Aabb2D far{5.0f, 5.0f, 6.0f, 6.0f};
    // One box ends at 1 on both axes and the other starts at 5, so they do not meet.
    TARNWICK_ASSERT(near.intersects(far));
}

TARNWICK_CHECK(throw_fails_on_purpose) {
    const std::vector<int> cells{1, 2, 3};
    // Index 2 is the last valid one of three, so at() returns 3 and throws nothing.
    TARNWICK_ASSERT_THROWS(std::out_of_range, cells.at(2));
}

TARNWICK_CHECK(no_throw_fails_on_purpose) {
    const std::vector<int> cells;
    // An empty vector has no element 0, so at() throws std::out_of_range.
    TARNWICK_ASSERT_NO_THROW(cells.at(0));
}

TARNWICK_CHECK(record_fails_on_purpose) {
    const LocalBounds unit{Vector3{-1.0f, -1.0f, -1.0f}, Vector3{1.0f, 1.0f, 1.0f}};
    // The expected box is the result for a last argument of 1.0f, so 2.0f does not match it.
    TARNWICK_ASSERT_EQ(transform_local_aabb(unit, 5.0f, 5.0f, 0.0f, 2.0f),
                       Aabb2D{4.0f, 4.0f, 6.0f, 6.0f});
}

TARNWICK_CHECK(containers_fail_on_purpose) {
    const std::map<std::string, std::optional<int>> heights{{"hill", 12}, {"pond", std::nullopt}};
    // A key without a value is still an entry: two entries are compared with one.
    TARNWICK_ASSERT_EQ(heights, (std::map<std::string, std::optional<int>>{{"hill", 12}}));
}

TARNWICK_CHECK(whole_world_sweep, tarnwick::runner::ignore("walks every landblock"),
               tarnwick::runner::CheckKind::Integration) {
    // Here x takes the values 0 to 65535 while y stays 0.
    for (std::uint32_t x = 0; x < 65536; ++x) {
        TARNWICK_ASSERT_NE(cell_mat_scene(x, 0), 0u);
    }
}

TARNWICK_CHECK(empty_box_is_refused, tarnwick::runner::expect_failure("intersects")) {
    // The lower corner lies beyond the upper one, so the box does not meet even itself. The
    // assertion has to fail for this check to succeed.
    const Aabb2D empty{1.0f, 1.0f, 0.0f, 0.0f};
    TARNWICK_ASSERT(empty.intersects(empty));
}
