// The report files written beside the terminal report (XML_OUTPUT_FILE, TARNWICK_JSON_FILE) and
// retried checks, through whole programs: what each file holds, that standard output never
// changes for them, what is left when the process dies, and how a flaky check shows everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/concat.hpp"
#include "support/documents.hpp"
#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// A directory of its own for one test's files, removed with everything in it.
class Scratch {
  public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "report_files_XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    std::string dir_;
};

RunOptions with_files(const Scratch& scratch) {
    RunOptions options;
    options.env["XML_OUTPUT_FILE"] = scratch.path("checks.xml");
    options.env["TARNWICK_JSON_FILE"] = scratch.path("checks.jsonl");
    return options;
}

// Fails the test unless every line of `lines` is one JSON value.
void expect_json_lines(const std::string& lines) {
    int status = 0;
    test_support::run_jq(lines, "fromjson | empty", status);
    EXPECT_EQ(status, 0) << lines;
}

const std::string UNSTABLE = "-Zunstable-options";

TEST(ReportFiles, LeaveWhatEveryReportWritesAsItIs) {
    const struct {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        // One worker, so that results arrive in the same order in both runs.
        {"diag_fellmoor", {"--test-threads", "1"}},
        {"fixture_report_outcomes", {"--test-threads", "1"}},
        {"fixture_report_outcomes", {"--test-threads", "1", "--format", "terse"}},
        {"fixture_report_outcomes", {"--test-threads", "1", UNSTABLE, "--format", "json"}},
        {"fixture_report_outcomes", {"--test-threads", "1", UNSTABLE, "--format", "junit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
        Scratch scratch;
        RunOptions plain;
        plain.env["ALLOW_UNSTABLE"] = "1";
        RunOptions files = with_files(scratch);
        files.env["ALLOW_UNSTABLE"] = "1";
        const RunResult without = run_program(program_path(c.program), c.args, plain);
        const RunResult with = run_program(program_path(c.program), c.args, files);
        EXPECT_EQ(normalize(with.out), normalize(without.out));
        EXPECT_EQ(normalize(with.err), normalize(without.err));
        EXPECT_EQ(with.exit_code, without.exit_code);
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));
    }
}

TEST(ReportFiles, JunitFileGivesCiServersEveryCheckWithItsReasonAndTime) {
    Scratch scratch;
    const RunResult r = run_program(program_path("fixture_report_outcomes"),
                                    {"--test-threads", "1"}, with_files(scratch));
    ASSERT_EQ(r.exit_code, 101) << r.err;
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_outcomes");

    // Seven selected checks, the ignored one among them; the totals agree with the elements.
    EXPECT_EQ(occurrences(xml, "<testcase "), 7U) << xml;
    EXPECT_EQ(occurrences(xml, "<failure "), 3U) << xml;
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("<testsuite name=\"fixture_report_outcomes\" tests=\"7\" failures=\"3\" "
                        "errors=\"0\" skipped=\"1\" time=\"[0-9]+\\.[0-9]{3}\" "
                        "timestamp=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\" "
                        "hostname=\"[^\"]+\">")))
        << xml;
    EXPECT_NE(xml.find("<testcase name=\"ignored_with_message\" classname=\"integration\" time=\""
                       "0.0"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"waits for the new baker\"/>"), std::string::npos);
    // Every check has its own measure even without --report-time.
    EXPECT_EQ(xml.find("time=\"0\""), std::string::npos) << xml;

    // A failed assertion: its message as the reason, its notice as the text.
    EXPECT_NE(xml.find("<failure message=\"assertion `left == right` failed&#10;  left: 4&#10; "
                       "right: 5\" type=\"assert\"><![CDATA[thread 'assertion_fails' ("),
              std::string::npos)
        << xml;
    // A result with a message of its own (expected to fail, but passed).
    EXPECT_NE(xml.find("<failure message=\"test did not panic as expected at "
                       "runner/tests/fixtures/report_outcomes.cpp:33:1\" type=\"assert\">"),
              std::string::npos)
        << xml;
    // A passed check's output only with --show-output, as on standard output.
    EXPECT_EQ(xml.find("hello from a passing check"), std::string::npos);
}

TEST(ReportFiles, JsonFileHoldsTheEventsOfTheJsonReport) {
    Scratch scratch;
    const RunResult r = run_program(program_path("fixture_report_outcomes"),
                                    {"--test-threads", "1"}, with_files(scratch));
    ASSERT_EQ(r.exit_code, 101) << r.err;
    const std::string lines = read_file(scratch.path("checks.jsonl"));
    expect_json_lines(lines);

    RunOptions json;
    json.env["ALLOW_UNSTABLE"] = "1";
    const RunResult on_stdout =
        run_program(program_path("fixture_report_outcomes"),
                    {"--test-threads", "1", UNSTABLE, "--format", "json"}, json);
    // Thread ids and durations differ from run to run; nothing else may.
    EXPECT_EQ(normalize(lines), normalize(on_stdout.out));
}

TEST(ReportFiles, FileThatCannotBeWrittenIsNamedOnceAndChangesNothingElse) {
    Scratch scratch;
    RunOptions options;
    const std::string missing = scratch.path("no/such/dir/checks.xml");
    options.env["XML_OUTPUT_FILE"] = missing;
    const RunResult with =
        run_program(program_path("fixture_report_outcomes"), {"--test-threads", "1"}, options);
    const RunResult without =
        run_program(program_path("fixture_report_outcomes"), {"--test-threads", "1"});
    EXPECT_EQ(normalize(with.out), normalize(without.out));
    EXPECT_EQ(with.exit_code, 101);
    const std::string warning = "warning: the JUnit file \"" + missing +
                                "\" cannot be written: Os { code: 2, kind: NotFound, message: \"No "
                                "such file or directory\" }\n";
    EXPECT_EQ(occurrences(with.err, warning), 1U) << with.err;
    EXPECT_EQ(normalize(with.err), normalize(warning + without.err));
}

TEST(ReportFiles, EmptyPathAsksForNoFile) {
    RunOptions options;
    options.env["XML_OUTPUT_FILE"] = "";
    options.env["TARNWICK_JSON_FILE"] = "";
    const RunResult with =
        run_program(program_path("fixture_report_outcomes"), {"--test-threads", "1"}, options);
    const RunResult without =
        run_program(program_path("fixture_report_outcomes"), {"--test-threads", "1"});
    EXPECT_EQ(normalize(with.out), normalize(without.out));
    EXPECT_EQ(normalize(with.err), normalize(without.err));
    EXPECT_EQ(with.exit_code, without.exit_code);
}

// A check in a child process of its own writes to two pipes, and CI viewers get two elements.
TEST(ReportFiles, JunitFileKeepsAChildsStandardErrorApart) {
    Scratch scratch;
    const RunResult r =
        run_program(program_path("fixture_isolated_checks"),
                    {"--show-output", "--exact", "passes", "fails_assertion"}, with_files(scratch));
    ASSERT_EQ(r.exit_code, 101) << r.out << r.err;
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_child_streams");
    EXPECT_NE(xml.find("<testcase name=\"passes\" classname=\"integration\" time=\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("\"><system-out><![CDATA[passing along]]>&#xA;<![CDATA[]]></system-out>"
                       "</testcase>"),
              std::string::npos)
        << xml;
    // The failed check printed nothing on standard output; its notice went to standard error.
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("</failure><system-err><!\\[CDATA\\[\\]\\]>&#xA;<!\\[CDATA\\[thread "
                        "'fails_assertion' \\([0-9]+\\) panicked at "
                        "runner/tests/fixtures/isolated_checks.cpp:")))
        << xml;
    EXPECT_EQ(xml.find(" stderr ----"), std::string::npos) << xml;
    EXPECT_EQ(occurrences(xml, "<system-out>"), 1U) << xml;
}

TEST(ReportFiles, ProcessThatDiesLeavesEveryResultHandledSoFar) {
    Scratch scratch;
    const RunResult r =
        run_program(program_path("fixture_retried_checks"),
                    {"--test-threads", "1", "--exact", "a_passes", "b_fails_always", "z_crashes"},
                    with_files(scratch));
    ASSERT_EQ(r.term_signal, SIGABRT) << r.out << r.err;
    // The destinations alone: no temporary file is left beside them.
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));

    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_crash");
    EXPECT_EQ(occurrences(xml, "<testcase "), 2U) << xml;
    EXPECT_EQ(occurrences(xml, "<failure "), 1U) << xml;
    EXPECT_EQ(xml.back(), '\n');

    const std::string lines = read_file(scratch.path("checks.jsonl"));
    expect_json_lines(lines);
    // The run's start, two checks started and ended, and the start of the one that crashed.
    EXPECT_EQ(occurrences(lines, "\n"), 6U) << lines;
    EXPECT_NE(lines.find("\"event\": \"started\", \"name\": \"z_crashes\" }\n"), std::string::npos);
}

// Retries, through TARNWICK_RETRIES and through the build setting, with one worker and several.
struct RetryCase {
    std::string program;
    std::optional<std::string> retries;  // TARNWICK_RETRIES
    std::string workers;
};

RunResult run_retried(const Scratch& scratch, const RetryCase& c,
                      const std::vector<std::string>& checks) {
    RunOptions options = with_files(scratch);
    options.env["FLAKY_MARKER"] = scratch.path("marker");
    if (c.retries) {
        options.env["TARNWICK_RETRIES"] = *c.retries;
    }
    std::vector<std::string> args{"--test-threads", c.workers, "--exact"};
    args.insert(args.end(), checks.begin(), checks.end());
    return run_program(program_path(c.program), args, options);
}

TEST(Retries, CheckThatFailsOnceThenPassesIsPassedAndFlakyInEveryReport) {
    const RetryCase cases[] = {
        {"fixture_retried_checks", "1", "1"},
        {"fixture_retried_checks", "2", "3"},
        {"fixture_retried_checks_once", std::nullopt, "1"},
        {"fixture_retried_checks_once", std::nullopt, "3"},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.program + " with " + c.workers + " workers");
        Scratch scratch;
        const RunResult r = run_retried(scratch, c, {"a_passes", "c_fails_first_time"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("test c_fails_first_time ... ok\n"), std::string::npos) << r.out;
        // The flaky section shows why the first run failed.
        EXPECT_NE(r.out.find("\nflaky:\n\n---- c_fails_first_time stdout ----\nfirst run\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 2 "
                             "filtered out; 1 flaky; finished in "),
                  std::string::npos)
            << r.out;

        const std::string lines = read_file(scratch.path("checks.jsonl"));
        expect_json_lines(lines);
        EXPECT_NE(lines.find("{ \"type\": \"test\", \"name\": \"c_fails_first_time\", \"event\": "
                             "\"ok\", \"attempts\": 2, \"flaky\": true }\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("{ \"type\": \"test\", \"name\": \"a_passes\", \"event\": \"ok\" }\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("\"filtered_out\": 2, \"exec_time\": "), std::string::npos);
        EXPECT_NE(lines.find(", \"flaky\": 1 }\n"), std::string::npos) << lines;

        const std::string xml = read_file(scratch.path("checks.xml"));
        test_support::expect_valid_junit(xml, "report_files_flaky");
        EXPECT_NE(xml.find("tests=\"2\" failures=\"0\""), std::string::npos) << xml;
        EXPECT_EQ(occurrences(xml, "<flakyFailure message=\"the cache was cold\" type=\"assert\">"),
                  1U)
            << xml;
        EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
    }
}

TEST(Retries, CheckThatFailsEveryRunFailsWithEachRunReported) {
    Scratch scratch;
    const RunResult r =
        run_retried(scratch, {"fixture_retried_checks", "2", "2"}, {"a_passes", "b_fails_always"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 2 "
                         "filtered out; finished in "),
              std::string::npos)
        << r.out;
    const std::string lines = read_file(scratch.path("checks.jsonl"));
    EXPECT_NE(lines.find("\"event\": \"failed\", \"stdout\": "), std::string::npos) << lines;
    EXPECT_NE(lines.find(", \"attempts\": 3 }\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("flaky"), std::string::npos) << lines;
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_rerun");
    EXPECT_EQ(occurrences(xml, "<failure "), 1U) << xml;
    EXPECT_EQ(occurrences(xml, "<rerunFailure "), 2U) << xml;
}

TEST(Retries, WithoutRetriesAFailureStandsAndNothingSaysFlaky) {
    const RetryCase cases[] = {
        {"fixture_retried_checks", std::nullopt, "1"},
        // The run's variable overrides the build setting.
        {"fixture_retried_checks_once", "0", "1"},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.program);
        Scratch scratch;
        const RunResult r = run_retried(scratch, c, {"a_passes", "c_fails_first_time"});
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_NE(r.out.find("test c_fails_first_time ... FAILED\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("flaky"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(scratch.path("checks.jsonl")).find("attempts"), std::string::npos);
    }
}

TEST(Retries, CountThatIsMalformedOrPastTheMostStopsTheRunBeforeItStarts) {
    for (const std::string count : {"twice", "101", "4294967295"}) {
        SCOPED_TRACE(count);
        RunOptions options;
        options.env["TARNWICK_RETRIES"] = count;
        const RunResult r =
            run_program(program_path("fixture_retried_checks"), {"a_passes"}, options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("\ninvalid value \"" + count +
                             "\" for TARNWICK_RETRIES: expected a whole number of runs from 0 to "
                             "100\n"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace

namespace {

// Output that the runner cannot tell apart by check goes to standard error while a document is
// on standard output; what capture takes stays with its check.
TEST(DocumentOnStandardOutput, StaysWholeWhateverChecksWriteToDescriptor1) {
    for (const std::string format : {"json", "junit"}) {
        for (const std::string workers : {"1", "4"}) {
            SCOPED_TRACE(test_support::concat(format, " with ", workers, " workers"));
            RunOptions options;
            options.env["ALLOW_UNSTABLE"] = "1";
            const RunResult r = run_program(
                program_path("fixture_raw_stdout_writers"),
                {"--test-threads", workers, UNSTABLE, "--format", format, "--show-output"},
                options);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            if (format == "json") {
                expect_json_lines(r.out);
                EXPECT_EQ(occurrences(r.out, "\n"), 10U) << r.out;
            } else {
                test_support::expect_valid_junit(r.out, "raw_stdout_writers");
            }
            EXPECT_NE(r.out.find("<from cout>"), std::string::npos) << r.out;
            for (const std::string stray :
                 {"<from printf>\n", "<from write>\n", "<from a child process>\n"}) {
                EXPECT_EQ(r.out.find(stray), std::string::npos) << r.out;
                EXPECT_EQ(occurrences(r.err, stray), 1U) << r.err;
            }
        }
    }
}

}  // namespace
