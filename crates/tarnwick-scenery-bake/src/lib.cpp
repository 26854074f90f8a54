#include <charconv>

#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace tarnwick::scenery_bake {

namespace {

// Eight lowercase hexadecimal digits, leading zeros kept: ids always take the same width.
void append_hex8(std::string& out, std::uint32_t value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    char digits[8];
    for (int i = 7; i >= 0; --i) {
        digits[i] = DIGITS[value & 0xFu];
        value >>= 4;
    }
    out.append(digits, sizeof digits);
}

void append_decimal(std::string& out, std::uint32_t value) {
    char digits[10];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

std::string GeneratedSceneryIdentity::stable_id() const {
    std::string out;
    // The longest form: three 8-digit ids, two 10-digit indices and the separators.
    out.reserve(82);
    out += "landblock-static/";
    append_hex8(out, landblock_id);
    out += "/generatedscenery/";
    append_hex8(out, scene_id);
    out += '/';
    append_decimal(out, terrain_index);
    out += '/';
    append_decimal(out, template_index);
    out += '/';
    append_hex8(out, source_did);
    return out;
}

}  // namespace tarnwick::scenery_bake
