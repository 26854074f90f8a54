#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tarnwick_scenery_bake/aabb.hpp"
#include "tarnwick_scenery_bake/noise.hpp"

namespace tarnwick::scenery_bake {

// The five numbers that together name one generated scenery object.
struct GeneratedSceneryIdentity {
    std::uint32_t landblock_id = 0;
    std::uint32_t scene_id = 0;
    std::uint32_t terrain_index = 0;
    std::uint32_t template_index = 0;
    std::uint32_t source_did = 0;

    // The canonical text form,
    // "landblock-static/{landblock_id}/generatedscenery/{scene_id}/{terrain_index}/
    // {template_index}/{source_did}", ids as eight lowercase hexadecimal digits and indices in
    // decimal. Fixed-width ids and unpadded indices between separators make the text equal for
    // two identities exactly when all five fields are equal.
    std::string stable_id() const;

    friend bool operator==(const GeneratedSceneryIdentity&,
                           const GeneratedSceneryIdentity&) = default;

    // Feeds a hasher the five fields in declaration order, each as one 32-bit value and nothing
    // else, so that equal identities hash equally whatever the hasher.
    template <class Hasher>
    void hash_into(Hasher& hasher) const {
        hasher.write_u32(landblock_id);
        hasher.write_u32(scene_id);
        hasher.write_u32(terrain_index);
        hasher.write_u32(template_index);
        hasher.write_u32(source_did);
    }

    static constexpr std::string_view debug_name = "GeneratedSceneryIdentity";
    template <class F>
    void for_each_field(F&& f) const {
        f("landblock_id", landblock_id);
        f("scene_id", scene_id);
        f("terrain_index", terrain_index);
        f("template_index", template_index);
        f("source_did", source_did);
    }
};

// One placed scenery object.
struct ScenicPlacement {
    std::uint32_t obj_id = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Orientation quaternion, scalar part first.
    float qw = 0.0f;
    float qx = 0.0f;
    float qy = 0.0f;
    float qz = 0.0f;
    float scale = 0.0f;
    std::uint32_t source_cell_x = 0;
    std::uint32_t source_cell_y = 0;
    std::uint32_t source_obj_idx = 0;
    GeneratedSceneryIdentity identity;

    // Field by field in declaration order, floats by IEEE equality: a NaN field makes the
    // placement unequal even to itself, and +0.0 equals -0.0.
    friend bool operator==(const ScenicPlacement&, const ScenicPlacement&) = default;

    static constexpr std::string_view debug_name = "ScenicPlacement";
    template <class F>
    void for_each_field(F&& f) const {
        f("obj_id", obj_id);
        f("x", x);
        f("y", y);
        f("z", z);
        f("qw", qw);
        f("qx", qx);
        f("qy", qy);
        f("qz", qz);
        f("scale", scale);
        f("source_cell_x", source_cell_x);
        f("source_cell_y", source_cell_y);
        f("source_obj_idx", source_obj_idx);
        f("identity", identity);
    }
};

// The hasher behind std::hash of an identity: FNV-1a over the little-endian bytes of each value
// fed to it. Identities are small and few per set; a simple, well-spread hash suffices.
class IdentityHasher {
  public:
    void write_u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            state_ ^= (value >> shift) & 0xFFu;
            state_ *= 0x100000001B3u;
        }
    }
    std::uint64_t finish() const { return state_; }

  private:
    std::uint64_t state_ = 0xCBF29CE484222325u;
};

}  // namespace tarnwick::scenery_bake

template <>
struct std::hash<tarnwick::scenery_bake::GeneratedSceneryIdentity> {
    std::size_t operator()(const tarnwick::scenery_bake::GeneratedSceneryIdentity& id) const {
        tarnwick::scenery_bake::IdentityHasher hasher;
        id.hash_into(hasher);
        return static_cast<std::size_t>(hasher.finish());
    }
};
