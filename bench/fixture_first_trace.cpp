// One check that fails, for timing the first failure notice of a process. Just before raising
// it writes the instant on the system-wide monotonic clock straight to standard error (never
// captured), so a reader of the process's output can tell how long the notice took to follow.
#include <time.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/run.hpp"

namespace {

void write_raise_instant() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ns = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                             static_cast<std::uint64_t>(now.tv_nsec);
    char line[64] = "raise-instant-ns ";
    char* end = std::to_chars(line + 17, line + sizeof line - 1, ns).ptr;
    *end++ = '\n';
    (void)!write(STDERR_FILENO, line, static_cast<std::size_t>(end - line));
}

// A few frames of its own, as a real check's assertion helpers have, so the short trace has
// something to show.
[[gnu::noinline]] void compare_hashes(std::uint32_t left, std::uint32_t right) {
    if (left != right) {
        write_raise_instant();
        tarnwick::runner::raise_failure_text("assertion failed: hashes differ",
                                             {__FILE__, __LINE__, 9});
    }
}

[[gnu::noinline]] void check_cell_hash() {
    compare_hashes(2131657273u, 2131657272u);
}

tarnwick::runner::CheckOutcome fails_once() {
    check_cell_hash();
    return std::nullopt;
}

constexpr tarnwick::runner::CheckDescriptor ROW{
    .name = "first_failure",
    .source_path = __FILE__,
    .start_line = 42,
    .start_col = 22,
    .end_line = 42,
    .end_col = 32,
    .kind = tarnwick::runner::CheckKind::Integration,
    .body = fails_once,
};
constexpr std::array<const tarnwick::runner::CheckDescriptor*, 1> TABLE{&ROW};

}  // namespace

int main() {
    tarnwick::runner::run_check_table(TABLE);
}
