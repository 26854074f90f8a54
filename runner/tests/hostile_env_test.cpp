// Whatever the environment holds, the program ends by its own exit status, never by a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/spawn.hpp"

namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

TEST(HostileEnvironment, LongAndInvalidValuesNeverCrashTheProgram) {
    // Just below the kernel's limit for one environment string.
    const std::string long_value(120'000, '9');
    const std::string long_text = std::string(60'000, 'x') + "/" + std::string(60'000, ',');
    const std::vector<std::string> values = {long_value, long_text, "\xff\xfe\x80", "1\xc3",
                                             "%p1%d\x1b["};
    // Every setting that makes the runner read a variable is switched on.
    const std::vector<std::string> args = {"-Z", "unstable-options", "--report-time", "--color",
                                           "always"};
    std::vector<std::string> variables = test_support::runner_variables();
    variables.push_back("HOME");  // where the terminal database is searched too
    for (const std::string& name : variables) {
        for (const std::string& value : values) {
            SCOPED_TRACE(name + " of " + std::to_string(value.size()) + " bytes");
            RunOptions options;
            options.env["ALLOW_UNSTABLE"] = "1";
            options.env["TERM"] = "xterm";  // so that the terminal database is searched
            options.env[name] = value;
            if (name == "TEST_SHARD_STATUS_FILE") {
                options.env[name] = "/nonexistent-dir/" + value.substr(0, 100);
            }
            const auto r = run_program(program_path("diag_fellmoor"), args, options);
            EXPECT_EQ(r.term_signal, 0) << r.err;
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 101) << r.exit_code << "\n" << r.err;
        }
    }
}

}  // namespace
