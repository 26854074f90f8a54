// One check of the scenery library, run by the check runner.
#include <array>
#include <cstdint>
#include <optional>

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/run.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace {

tarnwick::runner::CheckOutcome stable_id_names_the_landblock() {
    using tarnwick::scenery_bake::GeneratedSceneryIdentity;
    // The expected text shows the format: the landblock, scene and source ids become eight
    // lowercase hex digits with leading zeros kept (0x02000ABC gives 02000abc), while the indices
    // 40 and 7 stay decimal.
    const GeneratedSceneryIdentity id{
        .landblock_id = 0xA9B40000,
        .scene_id = 0x12000123,
        .terrain_index = 40,
        .template_index = 7,
        .source_did = 0x02000ABC,
    };
    TARNWICK_ASSERT_EQ(id.stable_id(),
                       "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc");
    return std::nullopt;
}

constexpr tarnwick::runner::CheckDescriptor STABLE_ID =
    tarnwick::runner::check("stable_id_names_the_landblock", stable_id_names_the_landblock)
        .at(__FILE__)
        .integration();

// Holds addresses, so descriptors need static storage. The size must match the entries, since a
// larger one would leave null pointers.
const std::array<const tarnwick::runner::CheckDescriptor*, 1> TABLE = {&STABLE_ID};

}  // namespace

int main() {
    tarnwick::runner::run_check_table(TABLE);
}
