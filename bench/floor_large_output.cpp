// The large-output fixture's bytes, made in memory and written to standard output with one
// write: what showing 100 MiB costs without any runner.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "large_output_lines.hpp"

int main() {
    constexpr std::size_t SIZE = large_output::LINE_SIZE * large_output::LINE_COUNT;
    const std::unique_ptr<char[]> bytes(new char[SIZE]);
    for (std::size_t i = 0; i < large_output::LINE_COUNT; ++i) {
        large_output::fill_line(bytes.get() + i * large_output::LINE_SIZE, i);
    }
    std::size_t written = 0;
    while (written < SIZE) {
        const ssize_t n = write(STDOUT_FILENO, bytes.get() + written, SIZE - written);
        if (n <= 0) {
            return EXIT_FAILURE;
        }
        written += static_cast<std::size_t>(n);
    }
    return EXIT_SUCCESS;
}
