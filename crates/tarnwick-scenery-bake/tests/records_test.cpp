/*
 * Checks that the identity and placement records behave as plain values, in comparison, in hashing
 * and in text. Most tests copy one of two fixed samples, change a single field and look at whether
 * equality, the set or the text notices. The shared identity is const and placements are built
 * afresh for each use, so no test depends on another. Two text forms are held apart: the stable id
 * with hexadecimal ids, and the runner's rendering with decimal numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "tarnwick/runner/render.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace {

using namespace tarnwick::scenery_bake;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

const GeneratedSceneryIdentity SAMPLE{
    .landblock_id = 0xA9B40000,
    .scene_id = 0x12000123,
    .terrain_index = 40,
    .template_index = 7,
    .source_did = 0x02000ABC,
};

TEST(StableId, CanonicalForm) {
    constexpr std::uint32_t MAX = 4294967295u;
    const struct {
        GeneratedSceneryIdentity id;
        const char* expected;
    } cases[] = {
        // Lowercase hexadecimal with leading zeros kept, indices in decimal: 65 characters.
        {SAMPLE, "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc"},
        // The shortest form, 64 characters.
        {GeneratedSceneryIdentity{},
         "landblock-static/00000000/generatedscenery/00000000/0/0/00000000"},
        // The longest, 82 characters.
        {GeneratedSceneryIdentity{MAX, MAX, MAX, MAX, MAX},
         "landblock-static/ffffffff/generatedscenery/ffffffff/4294967295/4294967295/ffffffff"},
        {GeneratedSceneryIdentity{1, 0x10, 100, 9, 0xABCDEF},
         "landblock-static/00000001/generatedscenery/00000010/100/9/00abcdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.stable_id(), c.expected);
    }
    // Only the two decimal indices change the length, since the ids stay at eight digits. One
    // digit each gives 64, "40" adds one for 65, and ten digits each add 2 x 9 for 82.
    EXPECT_EQ(SAMPLE.stable_id().size(), 65u);
    EXPECT_EQ(GeneratedSceneryIdentity{}.stable_id().size(), 64u);
    EXPECT_EQ((GeneratedSceneryIdentity{MAX, MAX, MAX, MAX, MAX}.stable_id().size()), 82u);
}

// Each field on its own tells identities apart, in the text, in equality and as a set key.
TEST(Identity, EveryFieldDistinguishes) {
    std::vector<GeneratedSceneryIdentity> variants;
    for (int field = 0; field < 5; ++field) {
        GeneratedSceneryIdentity v = SAMPLE;
        // The pointers refer to this round's copy, so the change never reaches SAMPLE. The array
        // and the loop bound of 5 must grow together if the record gains a field.
        std::uint32_t* fields[] = {&v.landblock_id, &v.scene_id, &v.terrain_index,
                                   &v.template_index, &v.source_did};
        *fields[field] += 1;
        variants.push_back(v);
    }
    std::unordered_set<GeneratedSceneryIdentity> set{SAMPLE};
    for (const auto& v : variants) {
        EXPECT_NE(v, SAMPLE) << tarnwick::runner::render(v);
        EXPECT_NE(v.stable_id(), SAMPLE.stable_id());
        // Insertion also compares against the variants already stored, so two variants that were
        // equal to each other would fail here.
        EXPECT_TRUE(set.insert(v).second) << tarnwick::runner::render(v);
    }
    // SAMPLE and its five variants.
    EXPECT_EQ(set.size(), 6u);
}

TEST(Identity, HashSetInsertReportsWhetherNew) {
    GeneratedSceneryIdentity other = SAMPLE;
    other.template_index = 8;
    std::unordered_set<GeneratedSceneryIdentity> set;
    EXPECT_TRUE(set.insert(SAMPLE).second);
    EXPECT_FALSE(set.insert(SAMPLE).second);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.insert(other).second);
    EXPECT_EQ(set.size(), 2u);
    // The second operand is a separate object, so a hash that took in the object's address would
    // differ here.
    EXPECT_EQ(std::hash<GeneratedSceneryIdentity>{}(SAMPLE),
              std::hash<GeneratedSceneryIdentity>{}(GeneratedSceneryIdentity(SAMPLE)));
}

// The recorder offers only write_u32, so hashing through another writer would not compile. The
// five sample values all differ, which makes a swapped pair visible.
TEST(Identity, FeedsTheHasherFiveFieldsInOrderAndNothingElse) {
    struct Recorder {
        std::vector<std::uint32_t> fed;
        void write_u32(std::uint32_t v) { fed.push_back(v); }
    } recorder;
    SAMPLE.hash_into(recorder);
    EXPECT_EQ(recorder.fed,
              (std::vector<std::uint32_t>{0xA9B40000, 0x12000123, 40, 7, 0x02000ABC}));
}

// The rendering test spells out these exact values, so a change here must be repeated in its
// expected text.
ScenicPlacement sample_placement() {
    return ScenicPlacement{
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
}

TEST(Placement, EqualityIsFieldwiseWithIeeeFloats) {
    const ScenicPlacement p1 = sample_placement();
    const ScenicPlacement p2 = p1;
    EXPECT_EQ(p1, p2);

    ScenicPlacement signed_zero = p1;
    // Negative zero has other bits than 0.0f but compares equal, so a bytewise comparison of the
    // records would fail.
    signed_zero.qx = -0.0f;
    EXPECT_EQ(signed_zero, p1);

    ScenicPlacement nan_x = p1;
    nan_x.x = NaN;
    const ScenicPlacement nan_copy = nan_x;
    // NaN is unequal even to itself, and so is a placement that holds one. An equality that
    // returned early for the same address would break this.
    EXPECT_FALSE(nan_x == nan_x);
    EXPECT_FALSE(nan_x == nan_copy);
    EXPECT_FALSE(nan_x == p1);

    ScenicPlacement other_identity = p1;
    other_identity.identity.source_did = 1;
    EXPECT_NE(other_identity, p1);
    ScenicPlacement other_index = p1;
    other_index.source_obj_idx = 3;
    EXPECT_NE(other_index, p1);
}

TEST(Records, RenderInStructFormWithNestedIdentity) {
    EXPECT_EQ(tarnwick::runner::render(GeneratedSceneryIdentity{}),
              "GeneratedSceneryIdentity { landblock_id: 0, scene_id: 0, terrain_index: 0, "
              "template_index: 0, source_did: 0 }");
    // Ids render in decimal here, unlike in the stable id.
    EXPECT_EQ(tarnwick::runner::render(SAMPLE),
              "GeneratedSceneryIdentity { landblock_id: 2847145984, scene_id: 301990179, "
              "terrain_index: 40, template_index: 7, source_did: 33557180 }");
    // Floats keep a decimal point, as in 1.0, while integers are bare.
    EXPECT_EQ(tarnwick::runner::render(sample_placement()),
              "ScenicPlacement { obj_id: 1, x: 1.0, y: 2.0, z: 3.0, qw: 1.0, qx: 0.0, qy: 0.0, "
              "qz: 0.0, scale: 1.0, source_cell_x: 0, source_cell_y: 0, source_obj_idx: 0, "
              "identity: GeneratedSceneryIdentity { landblock_id: 0, scene_id: 0, "
              "terrain_index: 0, template_index: 0, source_did: 0 } }");
}

}  // namespace
