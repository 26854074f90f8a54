// Ten thousand checks that pass at once: what is left to time is the runner's own cost per
// check (a thread, a capture buffer, a result, a report line).
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "runner/check.hpp"
#include "runner/run.hpp"

namespace {

constexpr std::size_t COUNT = 10'000;

runner::CheckOutcome passes() {
    return std::nullopt;
}

// Names and rows live for the whole process, as the runner expects of a table.
std::array<std::string, COUNT> names;
std::array<runner::CheckDescriptor, COUNT> rows;
std::array<const runner::CheckDescriptor*, COUNT> table;

}  // namespace

int main() {
    for (std::size_t i = 0; i < COUNT; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "trivial_%05zu", i);
        names[i] = name;
        rows[i].name = names[i];
        rows[i].source_path = __FILE__;
        rows[i].start_line = 14;
        rows[i].kind = runner::CheckKind::Integration;
        rows[i].body = passes;
        table[i] = &rows[i];
    }
    runner::run_check_table(table);
}
