#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "cli/option_table.hpp"

namespace tarnwick::runner {

// The help text for the listed rows of `table`: the usage line naming `program` exactly as the
// process was started, the option rows in two columns, and the closing paragraphs.
std::string render_help(std::string_view program, std::span<const OptionRow> table);

// Writes the help text to standard output in one write (short writes are continued).
[[nodiscard]] MaybeIoError print_help(std::string_view program);

}  // namespace tarnwick::runner
