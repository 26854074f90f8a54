// One check that prints 100 MiB through the print facility, a line of 100 bytes at a time, and
// then fails, so that every report format has to show all of it: the runner's cost of carrying
// a large capture from the check to the report.
#include <optional>
#include <string_view>

#include "large_output_lines.hpp"
#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/print.hpp"
#include "tarnwick/runner/run.hpp"

namespace {

tarnwick::runner::CheckOutcome prints_a_lot_then_fails() {
    char line[large_output::LINE_SIZE];
    for (std::size_t i = 0; i < large_output::LINE_COUNT; ++i) {
        large_output::fill_line(line, i);
        tarnwick::runner::print_stdout(std::string_view(line, sizeof line));
    }
    tarnwick::runner::raise_failure_text("assertion failed: the output was short enough",
                                         {__FILE__, __LINE__, 5});
}

constexpr tarnwick::runner::CheckDescriptor ROW{
    .name = "prints_a_lot_then_fails",
    .source_path = __FILE__,
    .start_line = 15,
    .start_col = 1,
    .end_line = 15,
    .end_col = 30,
    .kind = tarnwick::runner::CheckKind::Integration,
    .body = prints_a_lot_then_fails,
};
constexpr const tarnwick::runner::CheckDescriptor* TABLE[] = {&ROW};

}  // namespace

int main() {
    tarnwick::runner::run_check_table(TABLE);
}
