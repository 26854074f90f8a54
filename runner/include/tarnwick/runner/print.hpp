#pragma once

#include <string_view>

namespace tarnwick::runner {

// The print facility. While a check runs with capture on, text printed through these lands in
// the check's capture buffer instead of the stream; otherwise standard output is written whole,
// and standard error unbuffered.
void print_stdout(std::string_view text);
void print_stderr(std::string_view text);

}  // namespace tarnwick::runner
