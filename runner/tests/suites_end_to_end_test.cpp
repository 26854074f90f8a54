// Whole programs of fixture checks and of checks grouped by namespace: which steps of a
// fixture's life run however its check ends, in a thread of the run and in a child process of
// its own, the resource every check shares, and the names and JUnit classes that namespaces give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

// The steps each check's fixture wrote, in order, from a trail file.
std::map<std::string, std::string> steps_by_check(const std::string& path) {
    // A file that cannot be opened leaves the stream failed, so the loop does not run and the map
    // comes back empty; the caller's comparison then shows the missing steps.
    std::ifstream in(path);
    std::map<std::string, std::string> steps;
    std::string check;
    std::string step;
    // The trail is read as pairs of words, a check and a step. Checks that run at once may
    // interleave their pairs; grouping by name separates them again and keeps each check's own
    // order.
    while (in >> check >> step) {
        std::string& line = steps[check];
        // `line` refers to the map's entry, so this extends it in place. The pairs `passes
        // construct` and `passes set_up` give `construct set_up` under `passes`, with a space only
        // between steps.
        line += line.empty() ? step : " " + step;
    }
    return steps;
}

// Keeps a program's output and exit code together with the fixture steps that the same run left in
// its trail.
struct TrailedRun {
    test_support::RunResult result;
    std::map<std::string, std::string> steps;
};

// The line of a fixture program's source that holds `text`, the first after `after`.
std::string line_of(const std::string& text,
                    const std::string& file = "runner/tests/fixtures/suite_checks.cpp",
                    const std::string& after = "") {
    std::ifstream source(std::string(TEST_SOURCE_DIR) + "/" + file);
    // With no `after`, the search counts as past the marker from the first line on.
    bool past = after.empty();
    std::string line;
    // Numbers start at 1, as in the places the reports print, so the result can be put straight
    // into an expected text.
    for (std::size_t number = 1; std::getline(source, line); ++number) {
        // Once set, `past` stays set. It is updated before the search for `text`, so the marker's
        // own line can be the match too.
        past = past || line.find(after) != std::string::npos;
        if (past && line.find(text) != std::string::npos) {
            return std::to_string(number);
        }
    }
    // A source that cannot be opened ends here as well. The failure is recorded without leaving
    // the calling test, which goes on with an empty line number.
    ADD_FAILURE() << text << " is not in the fixture program";
    return {};
}

// Runs a fixture program with `SUITE_TRAIL` naming a file for its steps, and reads that file once
// the program has ended. The program's name is part of the file's name, which keeps the trails of
// the two modes apart.
TrailedRun run_trailed(const std::string& program, const std::vector<std::string>& args) {
    const std::string trail = std::string(testing::TempDir()) + "/" + program + ".trail";
    // A trail left by an earlier run has to go first, or its steps could be read as this run's.
    std::remove(trail.c_str());
    RunOptions options;
    options.env["SUITE_TRAIL"] = trail;
    TrailedRun run{run_program(program_path(program), args, options), {}};
    run.steps = steps_by_check(trail);
    return run;
}

// The parameter is the name of the fixture program. It chooses what to run, and its ending tells
// whether child processes are needed.
class FixtureSteps : public testing::TestWithParam<const char*> {};

TEST_P(FixtureSteps, TearDownRunsHoweverTheBodyEndedAndNothingPastAFailedSetUp) {
    if (std::string_view(GetParam()).ends_with("_isolated")) {
        SKIP_WITHOUT_CHILD_PROCESSES();
    }
    // Four threads let checks overlap, so the test also shows that each fixture's steps keep their
    // order while others run.
    const TrailedRun run = run_trailed(GetParam(), {"--test-threads", "4"});
    EXPECT_EQ(run.result.exit_code, 101) << run.result.out << run.result.err;
    // `body` is missing here because most of these checks write no step from their body; the rows
    // that have it are spelled out. `fails_in_set_up` lacks `tear_down` but still has `destroy`.
    // The single `construct destroy` of `world` means that the shared resource was built once and
    // released once.
    const std::string all = "construct set_up tear_down destroy";
    const std::map<std::string, std::string> expected = {
        {"passes", all},
        {"sees_a_fresh_fixture", all},
        {"fails_an_assertion", all},
        {"throws", all},
        {"must_fail", all},
        {"parses_header", all},
        {"fails_an_expectation", "construct set_up body tear_down destroy"},
        {"skips", all},
        {"fails_in_set_up", "construct set_up destroy"},
        {"fails_in_tear_down", "construct set_up body tear_down destroy"},
        {"world", "construct destroy"},
        // Two cases, a fixture each, which may run at once: their steps sorted.
        {"cells", "construct construct destroy destroy set_up set_up tear_down tear_down"},
    };
    // A copy, since the entry for `cells` is rewritten before the comparison.
    std::map<std::string, std::string> steps = run.steps;
    // The stream keeps its own copy of the text, so the entry can be cleared and built up again
    // below. If no step of `cells` was written, `[]` adds an empty entry, which still differs from
    // the expected one.
    std::istringstream cells(steps["cells"]);
    std::vector<std::string> words{std::istream_iterator<std::string>(cells), {}};
    std::sort(words.begin(), words.end());
    steps["cells"].clear();
    for (const std::string& word : words) {
        steps["cells"] += (steps["cells"].empty() ? "" : " ") + word;
    }
    // Whole maps are compared, so an unexpected row fails the test too. `constructor_throws`,
    // sought in the output below, has no row here: it must leave no step at all.
    EXPECT_EQ(steps, expected);

    const std::string out = normalize(run.result.out);
    // Each line is sought by itself, because four threads leave the order of the results open.
    for (const char* line : {
             "test constructor_throws ... FAILED\n",
             "test fails_an_assertion ... FAILED\n",
             "test fails_an_expectation ... FAILED\n",
             "test skips ... ignored, no world file here\n",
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
    // 24 passed, 12 failed and 1 ignored make the 37 checks of the program, cases counted singly.
    // A check added to the fixture changes this line and the filtered count in the namespace test
    // below.
    EXPECT_NE(out.find("test result: FAILED. 24 passed; 12 failed; 1 ignored;"), std::string::npos)
        << out;
    // The two streams are searched as one, so a reason counts wherever it was printed.
    for (const char* reason :
         {"set-up refused", "tear-down refused", "left: 9\n right: 8",
          "`std::logic_error`: cell out of range", "`std::runtime_error`: no landblock file"}) {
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
    // The end column is one past the name: `passes` starts at 39 and has 6 letters, which gives
    // 45. The second check is listed with its namespace, yet its columns run from 46 to 59, the 13
    // letters of `parses_header` alone.
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--list", "--format", "json", "-Z", "unstable-options", "--exact",
                                "passes", "terrain::deep::parses_header"},
                               unstable);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // "TARNWICK_CHECK_F(Landblock<\"passes\">, " is 38 columns wide.
    EXPECT_NE(r.out.find(
                  "\"name\": \"passes\", \"ignore\": false, \"ignore_message\": \"\", "
                  "\"source_path\": \"runner/tests/fixtures/suite_checks.cpp\", "
                  "\"start_line\": " +
                  line_of("Landblock<\"passes\">, passes") +
                  ", \"start_col\": 39, \"end_line\": " + line_of("Landblock<\"passes\">, passes") +
                  ", "
                  "\"end_col\": 45 }"),
              std::string::npos)
        << r.out;
    // A qualified name's columns are those of the name as written.
    EXPECT_NE(r.out.find("\"name\": \"terrain::deep::parses_header\", \"ignore\": false, "
                         "\"ignore_message\": \"\", \"source_path\": "
                         "\"runner/tests/fixtures/suite_checks.cpp\", \"start_line\": " +
                         line_of("Landblock<\"parses_header\">") +
                         ", "
                         "\"start_col\": 46, \"end_line\": " +
                         line_of("Landblock<\"parses_header\">") + ", \"end_col\": 59 }"),
              std::string::npos)
        << r.out;
}

TEST(NamespaceSuites, AFilterEndingInTheSeparatorSelectsOneNamespace) {
    // Without `--exact` a filter matches part of a name, so `terrain::` also takes in the nested
    // `terrain::deep::`. It leaves out `parses_header` in `network`, and `--skip` drops the
    // `heights` cases, one of which fails and would spoil the exit code.
    const auto r =
        run_program(program_path("fixture_suite_checks"), {"terrain::", "--skip", "heights"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string out = normalize(r.out);
    EXPECT_NE(out.find("running 2 tests\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test terrain::deep::parses_header ... ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test terrain::parses_header ... ok\n"), std::string::npos) << out;
    // 2 run and 35 filtered out are again the program's 37 checks.
    EXPECT_NE(out.find("2 passed; 0 failed; 0 ignored; 0 measured; 35 filtered out"),
              std::string::npos)
        << out;
}

TEST(NamespaceSuites, JUnitClassIsTheNamespaceAndTopLevelChecksKeepTheProgramClass) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    // The filter `parses_header` picks the checks of that name in three namespaces. The one in
    // `network` fails, hence the exit code 101.
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--format", "junit", "-Z", "unstable-options", "parses_header",
                                "unqualified_in_no_namespace", "--test-threads", "1"},
                               unstable);
    EXPECT_EQ(r.exit_code, 101);
    // The name is split at its last separator: `terrain::deep::parses_header` gets the class
    // `terrain::deep` and the name `parses_header`. A check in no namespace has nothing to split
    // off and gets the class `program`.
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

TEST(NamespaceSuites, TheOldNamesComeBackWithOneDefinitionAndClashAgain) {
    // No arguments are needed: the clash of names stops the program before it reports anything, so
    // standard output is empty.
    const auto r = run_program(program_path("fixture_suite_checks_unqualified"), {});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    const std::string file = "runner/tests/fixtures/suite_checks.cpp:";
    const std::string source = "runner/tests/fixtures/suite_checks.cpp";
    // In the order of their places: terrain's, terrain::deep's, network's.
    EXPECT_EQ(r.err, "error: 3 checks are named \"parses_header\": " + file +
                         line_of("TARNWICK_CHECK(parses_header)", source, "namespace terrain {") +
                         ":16, " + file + line_of("Landblock<\"parses_header\">") + ":46, " + file +
                         line_of("TARNWICK_CHECK(parses_header)", source, "namespace network {") +
                         ":16\n");
}

// The names and order of the cases, as the default listing and a run in one thread give them.
TEST(CaseChecks, AreNamedByPaddedIndexOrLabelAndRunInTheOrderDeclared) {
    // The filters are given in another order than the listing has: `fits_a_byte` comes before
    // `width_is_small` in the output, though it is asked for last.
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--list", "cell_is_near", "width_is_small", "fits_a_byte"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A label takes the place of the index: the third cell is `far` and not `2`. With three cases
    // one digit is enough, so these indices have no padding.
    std::string expected =
        "cell_is_near::0: test\ncell_is_near::1: test\ncell_is_near::far: test\n"
        "fits_a_byte::0: test\nfits_a_byte::1: test\nfits_a_byte::2: test\n";
    // Twelve cases need two digits, so `width_is_small` counts from `00`; unpadded, `10` would
    // sort before `2` as text. Together with the 3 cells and 3 types this makes the 18 tests of
    // the last line.
    for (const char* index :
         {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11"}) {
        expected += std::string("width_is_small::") + index + ": test\n";
    }
    EXPECT_EQ(r.out, expected + "\n18 tests, 0 benchmarks\n");
}

TEST(CaseChecks, AFailingCaseSaysWhichValueOrTypeItRanOver) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    for (const char* program : {"fixture_suite_checks", "fixture_suite_checks_isolated"}) {
        // One thread per run, so that the two modes are compared under the same conditions.
        // `width_is_small::11` selects a single case out of its twelve.
        const auto r = run_program(program_path(program),
                                   {"cell_is_near", "fits_a_byte", "width_is_small::11",
                                    "terrain::heights", "cells_grow", "--test-threads", "1"});
        EXPECT_EQ(r.exit_code, 101) << program;
        const std::string out = normalize(r.out);
        // 11 cases run, and the 5 failures are the five blocks sought below, one from each check
        // named in the arguments.
        EXPECT_NE(out.find("test result: FAILED. 6 passed; 5 failed;"), std::string::npos) << out;
        // Each block joins the heading to the `case:` line, so the value or type has to be the
        // first thing shown for the failing case. A number, a struct and a type are each written
        // in their own form.
        for (const char* block : {
                 "---- cell_is_near::far stdout ----\ncase: Cell { x: 1048576, y: 7 }\n",
                 "---- fits_a_byte::2 stdout ----\ncase: std::pair<int, long>\n",
                 "---- width_is_small::11 stdout ----\ncase: 11\n",
                 "---- terrain::heights::1 stdout ----\ncase: -1.0\n",
                 "---- cells_grow::1 stdout ----\ncase: 2\n",
             }) {
            EXPECT_NE(out.find(block), std::string::npos) << program << "\n" << block << out;
        }
    }
}

TEST(CaseChecks, JsonListingCarriesEachCaseAndTheSetsPlace) {
    RunOptions unstable;
    unstable.env["ALLOW_UNSTABLE"] = "1";
    // Both filters name a single case, one from a set of values and one from a set of types. The
    // place covers only the set's name: `cell_is_near` starts at column 22 and has 12 letters, so
    // it ends at 34, and the label `far` does not count.
    const auto r = run_program(program_path("fixture_suite_checks"),
                               {"--list", "--format", "json", "-Z", "unstable-options",
                                "cell_is_near::far", "fits_a_byte::2"},
                               unstable);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // "TARNWICK_CHECK_CASES(" is 21 columns wide, "TARNWICK_CHECK_TYPES(" too.
    EXPECT_NE(r.out.find("\"name\": \"cell_is_near::far\", \"ignore\": false, "
                         "\"ignore_message\": \"\", \"source_path\": "
                         "\"runner/tests/fixtures/suite_checks.cpp\", \"start_line\": " +
                         line_of("TARNWICK_CHECK_CASES(cell_is_near") +
                         ", "
                         "\"start_col\": 22, \"end_line\": " +
                         line_of("TARNWICK_CHECK_CASES(cell_is_near") +
                         ", \"end_col\": 34, \"case\": "
                         "\"Cell { x: 1048576, y: 7 }\" }"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"name\": \"fits_a_byte::2\", "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"case\": \"std::pair<int, long>\" }"), std::string::npos) << r.out;
}

TEST(CaseChecks, MisusedCasesStopTheProgramBeforeAnythingRuns) {
    // The same text serves as the path that the errors print and as the file that `line_of` reads.
    const std::string place = "runner/tests/fixtures/bad_cases/bad_cases.cpp";
    // Each misuse is the first parameterised check after its build's condition.
    const auto at = [&](const std::string& condition) {
        // The condition's name is the marker and the macro's opening is the text sought, so the
        // line found is that of the first such check from the marker on.
        return place + ":" + line_of("TARNWICK_CHECK_CASES(", place, condition) + ":22";
    };
    // With `SAME_NAME` the same place is expected twice, because both cases with the label `near`
    // belong to one check and a case has no place of its own.
    const std::vector<std::pair<std::string, std::string>> misuses = {
        {"fixture_bad_cases_bad_label",
         "error: case 1 of the check \"cell_hash\" has the label \"far cell\", which is not "
         "letters, digits and _: " +
             at("BAD_LABEL") + "\n"},
        {"fixture_bad_cases_same_name", "error: 2 checks are named \"cell_hash::near\": " +
                                            at("SAME_NAME") + ", " + at("SAME_NAME") + "\n"},
        {"fixture_bad_cases_no_cases",
         "error: the check \"cell_hash\" has no cases: " + at("NO_CASES") + "\n"},
    };
    for (const auto& [program, error] : misuses) {
        // Each program is run plainly and with `--list`, since a bad set has to be refused even
        // when only the names are asked for.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
            const auto r = run_program(program_path(program), args);
            EXPECT_EQ(r.exit_code, 101) << program;
            EXPECT_EQ(r.out, "") << program;
            // Standard error is compared whole, so the program must print this one error and
            // nothing after it.
            EXPECT_EQ(r.err, error) << program;
        }
    }
}

}  // namespace
