#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.hpp"
#include "model/result.hpp"
#include "tarnwick/runner/check.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// One list of the run summary: each check with its captured output.
using ResultEntries = std::vector<std::pair<CheckDescriptor, ByteBuffer>>;

// A titled section at the end of a line report: the heading, a block of captured output per
// check that printed something, the heading again and every name, in byte order.
[[nodiscard]] MaybeIoError write_results_section(OutputChannel& out, std::string_view title,
                                                 const ResultEntries& entries);

// The closing "test result: " line and the blank line after it. Success is judged by
// `failed_count` alone. Checks that passed only when run again come first, in a section of their
// own with the output of their first failed run, and the line counts them.
[[nodiscard]] MaybeIoError write_summary_line(OutputChannel& out, bool color,
                                              const RunSummary& summary);

}  // namespace tarnwick::runner
