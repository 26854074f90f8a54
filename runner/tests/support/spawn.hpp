#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    std::string out;
    std::string err;
    int exit_code = -1;      // when the program exited
    int term_signal = 0;     // when a signal ended it
    bool timed_out = false;  // killed for running past RunOptions::time_limit
};

struct RunOptions {
    // Variables to set (value) or remove (nullopt) on top of the test's own environment. The
    // variables the runner reads are removed unless set here, so that the caller's shell does
    // not leak into the result.
    std::map<std::string, std::optional<std::string>> env;
    std::string stdin_data;
    // Redirect standard output to this path instead of capturing it (for /dev/full).
    std::optional<std::string> stdout_path;
    // Close standard output (or error) in the child before it starts.
    bool close_stdout = false;
    bool close_stderr = false;
    // Standard output is a pipe whose reader is gone before the program starts.
    bool stdout_reader_closed = false;
    std::optional<std::string> cwd;
    // A program still running after this long is killed, and the result says so.
    std::optional<std::chrono::milliseconds> time_limit;
};

// Runs a program with arguments (argv[0] is the path unless `argv0` is given) and collects both
// streams and the exit status.
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Every environment variable the runner reads.
const std::vector<std::string>& runner_variables();

// Path of a program built by this project (build/bin/<name>).
std::string program_path(const std::string& name);

}  // namespace test_support
