#include "tarnwick_scenery_bake/noise.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <type_traits>

namespace {

using namespace tarnwick::scenery_bake;

TEST(WorldConstants, ExactValuesAndBits) {
    static_assert(std::is_same_v<decltype(LANDBLOCK_SIDE_VERTICES), const std::size_t>);
    static_assert(sizeof LANDBLOCK_SIDE_VERTICES == 8);
    EXPECT_EQ(LANDBLOCK_SIDE_VERTICES, 9u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(CELL_SIZE), 0x41C00000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(LANDBLOCK_SIZE), 0x43400000u);
    EXPECT_EQ(LANDBLOCK_SIZE, 192.0f);
    // The double nearest 2.3283064e-10, not 2^-32 (0x3DF0000000000000).
    EXPECT_EQ(std::bit_cast<std::uint64_t>(NOISE_SCALE), 0x3DEFFFFFF79322D5u);
    EXPECT_EQ(NOISE_SCALE, 2.3283064e-10);
}

TEST(CellMatScene, WrapsModulo2To32) {
    const struct {
        std::uint32_t x, y, expected;
    } cases[] = {
        {42, 314, 2131657273u},  // 0x7F0E8239; 42 x 712977289 already exceeds 2^32
        {0, 0, 2139937281u},     // the final addend alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cell_mat_scene(c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
}

TEST(CellMatsPerObject, TermsInOrder) {
    EXPECT_EQ(cell_mats_per_object(42, 314), (CellMats{0x276CA2FEu, 0x98D64796u, 0xC6ECC3F3u}));
    EXPECT_EQ(cell_mats_per_object(42, 314), (CellMats{661431038u, 2564179862u, 3337405427u}));
    EXPECT_EQ(cell_mats_per_object(0, 0), (CellMats{0u, 0u, 1888038839u}));
    // The x term is the wrapped negation of x times 1109124029.
    EXPECT_EQ(cell_mats_per_object(1, 0).cell_x_mat, 3185843267u);
}

TEST(ObjectNoise, UnsignedHashScaledIntoUnitInterval) {
    const struct {
        std::uint32_t x_mat, y_mat, mat;
        double expected;
    } cases[] = {
        // n = 0x8D58B2CF, top bit set: read as unsigned, so above one half.
        {661431038u, 2564179862u, 3337405427u, 0.5521346725954254},
        {0, 0, 0, 0.0},
        {4294967295u, 0, 0, 0.9999999840739188},
        {2147483648u, 0, 0, 0.4999999921533747},
        // The same hash reached by wrapping: 1 - 23399 x 1 + 23398 = 0.
        {1, 23398, 1, 0.0},
    };
    for (const auto& c : cases) {
        const double n = object_noise(c.x_mat, c.y_mat, c.mat);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(n), std::bit_cast<std::uint64_t>(c.expected))
            << c.x_mat << ", " << c.y_mat << ", " << c.mat << " gave " << n;
    }
    EXPECT_LT(object_noise(4294967295u, 0, 0), 1.0);
}

}  // namespace
