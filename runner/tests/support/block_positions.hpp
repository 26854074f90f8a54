#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace block_positions {

// Text transforms scan sixteen bytes at a time and copy the runs between the bytes that need
// work. Each case is therefore also tried with its input shifted by up to three blocks of plain
// letters before it and after it, so that what needs work falls on every lane, at a block's end,
// across two blocks and at the text's very end; the letters appear in the output unchanged at
// `head_at` and `tail_from_end` (bytes counted from the output's end).
template <class Transform>
void expect_at_every_position(std::string_view in, std::string_view out, Transform transform,
                              std::size_t head_at = 0, std::size_t tail_from_end = 0) {
    for (std::size_t pad = 0; pad <= 48; ++pad) {
        const std::string letters(pad, 'x');
        std::string head_in = letters + std::string(in);
        std::string head_out(out);
        head_out.insert(head_at, letters);
        EXPECT_EQ(transform(head_in), head_out) << "after " << pad << " letters: " << in;
        std::string tail_in = std::string(in) + letters;
        std::string tail_out(out);
        tail_out.insert(tail_out.size() - tail_from_end, letters);
        EXPECT_EQ(transform(tail_in), tail_out) << "before " << pad << " letters: " << in;
    }
}

}  // namespace block_positions
