// What a harness that starts the program learns through the environment and the file system:
// a name filter it passes, and whether the run came to its end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/spawn.hpp"

namespace tarnwick::runner {
namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

using Env = std::map<std::string, std::optional<std::string>>;

RunResult run_with(const std::string& program, const std::vector<std::string>& args, Env env) {
    RunOptions options;
    options.env = std::move(env);
    return run_program(program_path(program), args, options);
}

// The filter reaches the program's own selection, for a run and for a listing alike.
TEST(HarnessFilter, SelectsTheProgramsChecks) {
    const Env env = {{"TESTBRIDGE_TEST_ONLY", "noise"}};
    const RunResult run = run_with("diag_fellmoor", {"--test-threads", "1"}, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\nrunning 1 test\ntest public_noise_helpers_callable ... ok\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"),
              std::string::npos)
        << run.out;

    const RunResult listing = run_with("diag_fellmoor", {"--list", "public"}, env);
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    EXPECT_EQ(listing.out, "public_noise_helpers_callable: test\n\n1 test, 0 benchmarks\n");
}

class PrematureExitFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("premature_exit_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// The file exists while the checks run, and the runner removes it whenever it ends the process
// itself, whatever the checks' results; a check that ends the process leaves it behind.
TEST_F(PrematureExitFile, IsLeftOnlyByARunThatDidNotFinish) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        bool left;
    };
    const Case cases[] = {
        {{"--nocapture", "sees_the_marker"}, 0, false},
        {{"fails"}, 101, false},
        {{"--list"}, 0, false},
        {{"--format", "bogus"}, 101, false},
        {{"leaves_the_process"}, 0, true},
    };
    for (const Case& c : cases) {
        const auto path = dir_ / "premature_exit";
        std::string description;
        for (const auto& arg : c.args) {
            description += arg + " ";
        }
        SCOPED_TRACE(description);
        const RunResult r =
            run_with("fixture_harness_protocol", c.args, {{"TEST_PREMATURE_EXIT_FILE", path}});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_EQ(std::filesystem::exists(path), c.left);
        if (c.args.front() == "--nocapture") {
            EXPECT_NE(r.out.find("marker present\n"), std::string::npos) << r.out;
        }
        std::filesystem::remove(path);
    }
}

TEST_F(PrematureExitFile, ThatCannotBeCreatedStopsTheProgram) {
    const auto path = dir_ / "missing_directory" / "premature_exit";
    const RunResult r = run_with("diag_fellmoor", {}, {{"TEST_PREMATURE_EXIT_FILE", path}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("invalid value \"" + path.string() +
                         "\" for TEST_PREMATURE_EXIT_FILE: expected a file this process can "
                         "create or update: No such file or directory\n"),
              std::string::npos)
        << r.err;
}

// A program whose build opens the gate gives the unstable reports and orders without -Z
// unstable-options or ALLOW_UNSTABLE.
TEST(OpenGate, UnstableOptionsNeedNoOptIn) {
    const RunResult json =
        run_with("fixture_open_gate", {"--format", "json", "--report-time", "sees_the_marker"}, {});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"event\": \"ok\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"exec_time\": "), std::string::npos) << json.out;

    const RunResult junit = run_with(
        "fixture_open_gate", {"--format=junit", "--shuffle", "--shuffle-seed", "3", "fails"}, {});
    EXPECT_EQ(junit.exit_code, 101) << junit.err;
    EXPECT_TRUE(junit.out.starts_with("<?xml")) << junit.out;

    // The same options in a program that keeps the gate closed.
    const RunResult closed =
        run_with("fixture_harness_protocol", {"--format", "json", "sees_the_marker"}, {});
    EXPECT_EQ(closed.exit_code, 101);
    EXPECT_EQ(closed.err,
              "error: The \"json\" format is only accepted on the nightly compiler with -Z "
              "unstable-options\n");
}

}  // namespace
}  // namespace tarnwick::runner
