#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// What the C++ library's std::vector::at says when `index` lies past a vector of `size`
// elements: each library words it its own way.
inline std::string vector_at_message(std::size_t index, std::size_t size) {
    try {
        (void)std::vector<int>(size).at(index);
    } catch (const std::out_of_range& error) {
        return error.what();
    }
    return "";
}

}  // namespace test_support
