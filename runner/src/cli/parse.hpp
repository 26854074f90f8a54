#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/environment.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

struct Parsed {
    RunSettings settings;
};
// --help was given; the caller prints the help text.
struct HelpRequested {};
struct Rejected {
    std::string message;
};

struct ParseOutcome {
    // Texts for standard error, each written as it stands (without a line break of its own),
    // before anything the result leads to.
    std::vector<std::string> warnings;
    std::variant<Parsed, HelpRequested, Rejected, MalformedVariable> result;
};

// Parses the whole argument vector (program name first), reading the variables the options
// consult from `env`. Nothing is printed and no file is touched: the caller writes the help and
// the warnings, raises the failure a malformed variable stands for, and announces the split of
// a sharded run.
//
// `gate_open_by_default` is the program's build setting: when set, the unstable options work
// without -Z unstable-options and ALLOW_UNSTABLE, and -Z unstable-options is still accepted
// (with or without the variable) so that scripts written for a closed gate keep working.
[[nodiscard]] ParseOutcome parse_command_line(std::span<const std::string> args,
                                              const Environment& env,
                                              bool gate_open_by_default = false);

}  // namespace tarnwick::runner
