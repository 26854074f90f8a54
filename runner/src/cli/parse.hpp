#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/settings.hpp"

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
// Malformed TEST_SHUFFLE_SEED, time thresholds or sharding variables raise a failure on the
// calling thread. A parse that yields settings also touches the shard status file, if named.
ParseOutcome parse_command_line(std::span<const std::string> args);

}  // namespace runner
