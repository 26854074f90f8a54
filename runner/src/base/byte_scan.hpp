#pragma once

// Scanning text for the next byte that needs work, sixteen bytes at a time, so that the runs in
// between are copied whole: a check may print megabytes, and every byte of them passes through
// the repair and escaping of a report. The blocks are the compiler's generic vectors, which GCC
// and clang lower to SSE2 on x86-64 and to NEON on AArch64.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::runner::byte_scan {

// Sixteen bytes; a comparison flags a lane with all ones.
using Block = signed char __attribute__((vector_size(16)));

inline Block equal(Block bytes, char c) {
    return bytes == static_cast<signed char>(c);
}

// The lanes flagged in any of the blocks.
template <class... Blocks>
Block either(Block first, Blocks... rest) {
    ((first = first | rest), ...);
    return first;
}

// The lanes flagged in `flagged` and not in `excluded`.
inline Block without(Block flagged, Block excluded) {
    return flagged & ~excluded;
}

// Bytes 0x00 to 0x1F: the C0 controls.
inline Block control(Block bytes) {
    return (bytes >= 0) & (bytes <= 0x1F);
}

// Bytes 0x80 and above: the bytes of multi-byte (or invalid) UTF-8 sequences.
inline Block non_ascii(Block bytes) {
    return bytes < 0;
}

// The index of the first flagged lane, or sizeof(Block) when none is.
inline std::size_t first_flagged(Block flags) {
#if defined(__SSE2__)
    const int hits = _mm_movemask_epi8(std::bit_cast<__m128i>(flags));
    return hits == 0 ? sizeof(Block)
                     : static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
#else
    // Two words of eight lanes each; the lane at the lowest address is the word's low byte on a
    // little-endian machine and its high byte on a big-endian one.
    std::uint64_t words[2];
    std::memcpy(words, &flags, sizeof words);
    for (std::size_t w = 0; w < 2; ++w) {
        if (words[w] != 0) {
            const int bits = std::endian::native == std::endian::little
                                 ? std::countr_zero(words[w])
                                 : std::countl_zero(words[w]);
            return w * 8 + static_cast<std::size_t>(bits) / 8;
        }
    }
    return sizeof(Block);
#endif
}

// The position of the first byte at or after `from` that `marks` flags, or the text's size.
// `marks` maps a block of sixteen bytes to a block whose flagged lanes are all ones. The last
// partial block is padded with a letter, which no caller flags, so that one definition of the
// marked bytes serves the whole text.
template <class Marks>
std::size_t find_marked(std::string_view text, std::size_t from, Marks marks) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t at = from;
    Block bytes;
    for (; at + sizeof(Block) <= size; at += sizeof(Block)) {
        std::memcpy(&bytes, data + at, sizeof bytes);
        const std::size_t hit = first_flagged(marks(bytes));
        if (hit != sizeof(Block)) {
            return at + hit;
        }
    }
    if (at < size) {
        char tail[sizeof(Block)];
        std::memset(tail, 'a', sizeof tail);
        std::memcpy(tail, data + at, size - at);
        std::memcpy(&bytes, tail, sizeof bytes);
        const std::size_t hit = first_flagged(marks(bytes));
        if (hit != sizeof(Block)) {
            return at + hit;
        }
    }
    return size;
}

}  // namespace tarnwick::runner::byte_scan
