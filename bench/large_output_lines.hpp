#pragma once

// The output of the large-output fixture, shared with its floor so that both produce the same
// bytes: lines of 100 bytes, 100 MiB in all.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace large_output {

constexpr std::size_t LINE_SIZE = 100;
constexpr std::size_t LINE_COUNT = 1024 * 1024;

// Writes line `index` (with its newline) to `line`, which has room for LINE_SIZE bytes.
inline void fill_line(char* line, std::size_t index) {
    constexpr char TEXT[] = "the quick brown fox jumps over the lazy dog, line after line, ";
    char head[24];
    const int n = std::snprintf(head, sizeof head, "%08zu: ", index);
    std::memcpy(line, head, static_cast<std::size_t>(n));
    std::size_t at = static_cast<std::size_t>(n);
    while (at < LINE_SIZE - 1) {
        const std::size_t take = std::min(sizeof TEXT - 1, LINE_SIZE - 1 - at);
        std::memcpy(line + at, TEXT, take);
        at += take;
    }
    line[LINE_SIZE - 1] = '\n';
}

}  // namespace large_output
