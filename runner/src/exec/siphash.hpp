#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::runner {

// SipHash with a chosen number of compression and finalization rounds, over a 128-bit key given
// as two little-endian halves. The check order uses the 1-3 variant; the 2-4 variant is the one
// whose published test vector pins the round function down.
std::uint64_t siphash(unsigned compression_rounds, unsigned finalization_rounds, std::uint64_t k0,
                      std::uint64_t k1, std::string_view bytes);

// SipHash-1-3 with an all-zero key: the hash behind the shuffled check order.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace tarnwick::runner
