#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/environment.hpp"
#include "model/settings.hpp"
#include "tarnwick/runner/build_settings.hpp"

namespace tarnwick::runner {

struct Parsed {
    RunSettings settings;
    // A variable only a run uses that holds a value the run cannot use: it stops a run, and a
    // listing goes on without it.
    std::optional<MalformedVariable> run_fault;
};
// --help was given; the caller prints the help text.
struct HelpRequested {};
struct Rejected {
    std::string message;
};

// What the whole process acts on whatever the command line holds, a child process of a check
// included.
struct ProcessVariables {
    // TEST_INVOKE: the check a child process is started for.
    std::optional<std::string> invoked_check;
    // TEST_NOTICE_FD, when it holds a descriptor's number: where such a child copies its
    // failure notices for its parent.
    std::optional<int> notice_fd;
    // TEST_PREMATURE_EXIT_FILE: marks a run that has not yet ended by the runner's own hand.
    std::optional<std::string> premature_exit_file;
    // MIN_STACK, when it holds a number: the stack size asked for every worker thread.
    std::optional<std::uint64_t> min_stack;
};

struct ParseOutcome {
    // Texts for standard error, each written as it stands (without a line break of its own),
    // before anything the result leads to.
    std::vector<std::string> warnings;
    std::variant<Parsed, HelpRequested, Rejected, MalformedVariable> result;
    ProcessVariables process = {};
};

// Parses the whole argument vector (program name first) with the program's build settings, and
// reads from `env` every variable the process acts on: the settings are complete, and the
// environment is never read again. Nothing is printed and no file is touched: the caller writes
// the help and the warnings, raises the failure a malformed variable stands for, and announces
// the split of a sharded run.
//
// With the build's `unstable_gate_open`, the unstable options work without -Z unstable-options
// and ALLOW_UNSTABLE, and -Z unstable-options is still accepted (with or without the variable)
// so that scripts written for a closed gate keep working.
[[nodiscard]] ParseOutcome parse_command_line(std::span<const std::string> args,
                                              const Environment& env,
                                              const BuildSettings& build = {});

}  // namespace tarnwick::runner
