// Whole programs of fixture checks and of checks grouped by namespace: which steps of a
// fixture's life run however its check ends, in a thread of the run and in a child process of
// its own, the resource every check shares, and the names and JUnit classes that namespaces give.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

// The steps each check's fixture wrote, in order, from a trail file.
std::map<std::string, std::string> steps_by_check(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> steps;
    std::string check;
    std::string step;
    while (in >> check >> step) {
        std::string& line = steps[check];
        line += line.empty() ? step : " " + step;
    }
    return steps;
}

struct TrailedRun {
    test_support::RunResult result;
    std::map<std::string, std::string> steps;
};

TrailedRun run_trailed(const std::string& program, const std::vector<std::string>& args) {
    const std::string trail = std::string(testing::TempDir()) + "/" + program + ".trail";
    std::remove(trail.c_str());
    RunOptions options;
    options.env["SUITE_TRAIL"] = trail;
    TrailedRun run{run_program(program_path(program), args, options), {}};
    run.steps = steps_by_check(trail);
    return run;
}

class FixtureSteps : public testing::TestWithParam<const char*> {};

TEST_P(FixtureSteps, TearDownRunsHoweverTheBodyEndedAndNothingPastAFailedSetUp) {
    const TrailedRun run = run_trailed(GetParam(), {"--test-threads", "4"});
    EXPECT_EQ(run.result.exit_code, 101) << run.result.out << run.result.err;
    const std::string all = "construct set_up tear_down destroy";
    const std::map<std::string, std::string> expected = {
        {"passes", all},
        {"sees_a_fresh_fixture", all},
        {"fails_an_assertion", all},
        {"throws", all},
        {"must_fail", all},
        {"parses_header", all},
        {"fails_in_set_up", "construct set_up destroy"},
        {"fails_in_tear_down", "construct set_up body tear_down destroy"},
        {"world", "construct destroy"},
    };
    EXPECT_EQ(run.steps, expected);

    const std::string out = normalize(run.result.out);
    for (const char* line : {
             "test constructor_throws ... FAILED\n",
             "test fails_an_assertion ... FAILED\n",
             "test fails_in_set_up ... FAILED\n",
             "test fails_in_tear_down ... FAILED\n",
             "test must_fail - should panic ... ok\n",
             "test passes ... ok\n",
             "test sees_a_fresh_fixture ... ok\n",
             "test shares_one_world ... ok\n",
             "test throws ... FAILED\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_NE(out.find("test result: FAILED. 7 passed; 6 failed;"), std::string::npos) << out;
    for (const char* reason : {"set-up refused", "tear-down refused", "left: 9\n right: 8",
                               "`std::logic_error`: cell out of range",
                               "`std::runtime_error`: no landblock file"}) {
        EXPECT_NE((run.result.out + run.result.err).find(reason), std::string::npos) << reason;
    }
}

// In a thread of the run, and in a child process per check, where each child builds its own
// shared resource.
INSTANTIATE_TEST_SUITE_P(BothModes, FixtureSteps,
                         testing::Values("fixture_suite_checks", "fixture_suite_checks_isolated"));

TEST(FixtureChecks, ListAtTheNameWrittenAfterTheFixture) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--list", "--format", "json", "-Z", "unstable-options", "--exact",
                                "passes", "terrain::deep::parses_header"},
                               unstable);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // "TARNWICK_CHECK_F(Landblock<\"passes\">, " is 38 columns wide.
    EXPECT_NE(r.out.find("\"name\": \"passes\", \"ignore\": false, \"ignore_message\": \"\", "
                         "\"source_path\": \"runner/tests/fixtures/suite_checks.cpp\", "
                         "\"start_line\": 80, \"start_col\": 39, \"end_line\": 80, "
                         "\"end_col\": 45 }"),
              std::string::npos)
        << r.out;
    // A qualified name's columns are those of the name as written.
    EXPECT_NE(r.out.find("\"name\": \"terrain::deep::parses_header\", \"ignore\": false, "
                         "\"ignore_message\": \"\", \"source_path\": "
                         "\"runner/tests/fixtures/suite_checks.cpp\", \"start_line\": 123, "
                         "\"start_col\": 46, \"end_line\": 123, \"end_col\": 59 }"),
              std::string::npos)
        << r.out;
}

TEST(NamespaceSuites, AFilterEndingInTheSeparatorSelectsOneNamespace) {
    const auto r = run_program(program_path("fixture_suite_checks"), {"terrain::"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string out = normalize(r.out);
    EXPECT_NE(out.find("running 2 tests\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test terrain::deep::parses_header ... ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test terrain::parses_header ... ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2 passed; 0 failed; 0 ignored; 0 measured; 11 filtered out"),
              std::string::npos)
        << out;
}

TEST(NamespaceSuites, JUnitClassIsTheNamespaceAndTopLevelChecksKeepTheProgramClass) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--format", "junit", "-Z", "unstable-options", "parses_header",
                                "unqualified_in_no_namespace", "--test-threads", "1"},
                               unstable);
    EXPECT_EQ(r.exit_code, 101);
    for (const char* testcase : {
             "<testcase classname=\"network\" name=\"parses_header\" time=\"0\"><failure "
             "type=\"assert\"/>",
             "<testcase classname=\"terrain\" name=\"parses_header\" time=\"0\"/>",
             "<testcase classname=\"terrain::deep\" name=\"parses_header\" time=\"0\"/>",
             "<testcase classname=\"program\" name=\"unqualified_in_no_namespace\" "
             "time=\"0\"/>",
         }) {
        EXPECT_NE(r.out.find(testcase), std::string::npos) << testcase << "\n" << r.out;
    }
}

}  // namespace
