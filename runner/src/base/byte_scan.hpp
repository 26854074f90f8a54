#pragma once

// Scanning text for the next byte that needs work, sixteen bytes at a time, so that the runs in
// between are copied whole: a check may print megabytes, and every byte of them passes through
// the repair and escaping of a report.

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tarnwick::runner::byte_scan {

using Block = __m128i;

inline Block equal(Block bytes, char c) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// The lanes flagged in any of the blocks.
template <class... Blocks>
Block either(Block first, Blocks... rest) {
    ((first = _mm_or_si128(first, rest)), ...);
    return first;
}

// Bytes 0x00 to 0x1F: the C0 controls.
inline Block control(Block bytes) {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
}

// Bytes 0x80 and above: the bytes of multi-byte (or invalid) UTF-8 sequences.
inline Block non_ascii(Block bytes) {
    return _mm_cmplt_epi8(bytes, _mm_setzero_si128());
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
    for (; at + sizeof(Block) <= size; at += sizeof(Block)) {
        const Block bytes = _mm_loadu_si128(reinterpret_cast<const Block*>(data + at));
        const int hits = _mm_movemask_epi8(marks(bytes));
        if (hits != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
    }
    if (at < size) {
        alignas(Block) char tail[sizeof(Block)];
        std::memset(tail, 'a', sizeof tail);
        std::memcpy(tail, data + at, size - at);
        const int hits = _mm_movemask_epi8(marks(_mm_load_si128(reinterpret_cast<Block*>(tail))));
        if (hits != 0) {
            return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
        }
    }
    return size;
}

}  // namespace tarnwick::runner::byte_scan
