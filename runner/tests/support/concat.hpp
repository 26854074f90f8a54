#pragma once

#include <string>
#include <string_view>

namespace test_support {

// Texts joined into one string in a single allocation, for the expected texts that tests build
// in their loops.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    out.reserve((std::string_view(pieces).size() + ...));
    (out.append(std::string_view(pieces)), ...);
    return out;
}

}  // namespace test_support
