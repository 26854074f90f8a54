#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "settings.hpp"

namespace runner {

struct Parsed {
    RunSettings settings;
};
struct HelpShown {};
struct Rejected {
    std::string message;
};
using ParseOutcome = std::variant<Parsed, HelpShown, Rejected>;

// Parses the whole argument vector (program name first). Prints the help text for --help and
// the --logfile deprecation warning; reads the environment variables the options consult.
// Malformed TEST_SHUFFLE_SEED or time thresholds raise a failure on the calling thread.
ParseOutcome parse_command_line(std::span<const std::string> args);

}  // namespace runner
