/*
 * Tests the ground-plane rectangle on fixed numbers: how it is built from a local box, when two of
 * them meet, when they are equal and how they print. Transform results go through a bitwise
 * comparison, because float equality would hide a wrong zero sign and could not match NaN. The
 * expected values are therefore exact single-precision results, and a change in rounding or in the
 * order of operations shows up here.
 */
#include "tarnwick_scenery_bake/aabb.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>

#include "tarnwick/runner/render.hpp"

namespace tarnwick::scenery_bake {
// Failure output shows rectangles as failure messages do. Beside the type, where GoogleTest's
// lookup finds it; this file's alone.
static void PrintTo(const Aabb2D& box, std::ostream* os) {
    *os << tarnwick::runner::render(box);
}
}  // namespace tarnwick::scenery_bake

namespace {

using namespace tarnwick::scenery_bake;

// The fold in `transform_local_aabb` starts from these infinities, so they come back untouched
// when no corner takes part.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Bit-for-bit, so that -0.0 and 0.0 differ and NaNs compare.
void expect_same_bits(const Aabb2D& actual, const Aabb2D& expected) {
    // Both arrays use declaration order, so the index in a failure message reads 0 for `min_x` up
    // to 3 for `max_y`.
    const float a[] = {actual.min_x, actual.min_y, actual.max_x, actual.max_y};
    const float e[] = {expected.min_x, expected.min_y, expected.max_x, expected.max_y};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(e[i]))
            << "field " << i << ": " << tarnwick::runner::render(actual) << " vs "
            << tarnwick::runner::render(expected);
    }
}

// Takes the whole minimum first, then the maximum, and passes them on unsorted, so a case can hand
// over an inverted box. The z values do not affect the footprint.
LocalBounds bounds(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z) {
    return LocalBounds{Vector3{min_x, min_y, min_z}, Vector3{max_x, max_y, max_z}};
}

// Half scale, traced: the far corner (2, 1) shrinks to (1, 0.5) and moves by (10, 20) to (11,
// 20.5). In the quarter turn, corner (2, 1) gets x = 2 * -4.371139e-08 - 1, which rounds to
// -1.0000001, the next float beyond -1.
TEST(TransformLocalAabb, ScaleTurnAndMove) {
    const struct {
        const char* what;
        LocalBounds local;
        float tx, ty, rotation, scale;
        Aabb2D expected;
    } cases[] = {
        {"unit cube placed", bounds(-1, -1, -1, 1, 1, 1), 5, 5, 0, 1, {4, 4, 6, 6}},
        {"scaled about the local origin", bounds(-1, -1, -1, 1, 1, 1), 5, 5, 0, 2, {3, 3, 7, 7}},
        {"half scale", bounds(0, 0, 0, 2, 1, 0), 10, 20, 0, 0.5f, {10, 20, 11, 20.5f}},
        // Single-precision pi/4: sine and cosine both 0.70710677.
        {"quarter turn by half",
         bounds(-1, -1, 0, 1, 1, 0),
         0,
         0,
         0.78539819f,
         1,
         {-1.4142135f, -1.4142135f, 1.4142135f, 1.4142135f}},
        // Single-precision pi/2: cosine -4.371139e-08 is used as it is, not snapped to zero.
        {"quarter turn",
         bounds(0, 0, 0, 2, 1, 0),
         0,
         0,
         1.5707964f,
         1,
         {-1.0000001f, -4.371139e-08f, 0.0f, 2.0f}},
        {"zero scale collapses to the place",
         bounds(-3, -2, 0, 7, 9, 0),
         8,
         -6,
         0.3f,
         0,
         {8, -6, 8, -6}},
        {"inverted bounds have the same corners",
         bounds(1, 1, 1, -1, -1, -1),
         5,
         5,
         0,
         1,
         {4, 4, 6, 6}},
        // A NaN turn makes every corner NaN; nothing enters the fold.
        {"NaN turn", bounds(-1, -1, -1, 1, 1, 1), 5, 5, NaN, 1, {INF, INF, -INF, -INF}},
    };
    for (const auto& c : cases) {
        // Mismatches are reported from inside the helper, at the same line for each case; the
        // trace tells which case failed.
        SCOPED_TRACE(c.what);
        expect_same_bits(transform_local_aabb(c.local, c.tx, c.ty, c.rotation, c.scale),
                         c.expected);
    }
}

// Even without a turn, a NaN x spoils the corner's y as well, since NaN times a zero sine is still
// NaN. Corners (0, 0) and (0, 1) remain and give the expected box.
TEST(TransformLocalAabb, NanCornerNeverEntersTheFold) {
    // Only the corners built from max.x are NaN; the fold keeps the other two.
    expect_same_bits(transform_local_aabb(bounds(0, 0, 0, NaN, 1, 0), 0, 0, 0, 1),
                     Aabb2D{0, 0, 0, 1});
}

TEST(Aabb2D, ConstructionKeepsWhatItIsGiven) {
    const Aabb2D inverted{6, 6, 4, 4};
    EXPECT_EQ(inverted.min_x, 6.0f);
    EXPECT_EQ(inverted.min_y, 6.0f);
    EXPECT_EQ(inverted.max_x, 4.0f);
    EXPECT_EQ(inverted.max_y, 4.0f);
}

TEST(Aabb2D, IntersectsWhenOverlappingOrTouching) {
    const struct {
        Aabb2D a, b;
        bool expected;
    } cases[] = {
        {{0, 0, 1, 1}, {0, 0, 1, 1}, true},
        {{0, 0, 1, 1}, {1, 1, 2, 2}, true},          // shared corner
        {{0, 0, 1, 1}, {1, 0, 2, 1}, true},          // shared edge
        {{0, 0, 1, 1}, {1.5f, 0, 2, 1}, false},      // apart along x
        {{0, 0, 1, 1}, {0, -3, 1, -0.5f}, false},    // apart along y
        {{0, 0, 4, 4}, {1, 1, 2, 2}, true},          // containment
        {{6, 6, 4, 4}, {6, 6, 4, 4}, false},         // inverted: 6 > 4
        {{0, 0, 1, 1}, {NaN, NaN, NaN, NaN}, true},  // NaN never separates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.expected)
            << tarnwick::runner::render(c.a) << " and " << tarnwick::runner::render(c.b);
        // The swapped call exercises the opposite comparisons: the pair apart along y is separated
        // by `min_y > other.max_y` one way and by `max_y < other.min_y` the other.
        EXPECT_EQ(c.b.intersects(c.a), c.expected)
            << tarnwick::runner::render(c.b) << " and " << tarnwick::runner::render(c.a);
    }
}

TEST(Aabb2D, EqualityIsFieldwiseIeee) {
    const Aabb2D a{0, 0, 1, 1};
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(a, (Aabb2D{0, 0, 1, 1}));
    EXPECT_EQ(a, (Aabb2D{-0.0f, 0, 1, 1}));
    EXPECT_NE(a, (Aabb2D{0, 0, 1, 2}));
    const Aabb2D with_nan{0, 0, NaN, 1};
    // Written with the operators themselves, so that both `==` and the `!=` derived from it are
    // evaluated on the NaN field.
    EXPECT_FALSE(with_nan == with_nan);
    EXPECT_TRUE(with_nan != with_nan);
}

TEST(Aabb2D, RendersInStructForm) {
    EXPECT_EQ(tarnwick::runner::render(Aabb2D{4, 4, 6, 6}),
              "Aabb2D { min_x: 4.0, min_y: 4.0, max_x: 6.0, max_y: 6.0 }");
    // Covers the less regular number forms: an exponent without zero padding, a zero that keeps
    // its decimal, and infinity as `inf`.
    EXPECT_EQ(tarnwick::runner::render(Aabb2D{-1.0000001f, -4.371139e-08f, 0.0f, INF}),
              "Aabb2D { min_x: -1.0000001, min_y: -4.371139e-8, max_x: 0.0, max_y: inf }");
}

}  // namespace
