// The report files written beside the terminal report (XML_OUTPUT_FILE, TARNWICK_JSON_FILE) and
// retried checks, through whole programs: what each file holds, that standard output never
// changes for them, what is left when the process dies, and how a flaky check shows everywhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/concat.hpp"
#include "support/documents.hpp"
#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::normalize;
using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

// The search goes on one character after the start of each match, not after its end, so
// overlapping matches count too: "aa" is found twice in "aaa". The counts asserted below rely on
// pieces that cannot overlap themselves, such as "<testcase " or a single newline.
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
        // mkdtemp replaces the six X characters inside this buffer and returns a pointer into it.
        // The string must therefore be writable, and dir_ has to take its copy before the buffer
        // goes out of scope.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "report_files_XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    // A copy would hold the same directory name, and the first of the two to be destroyed would
    // delete the files under the other.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::filesystem::remove_all(dir_); }

    // Only joins the names and creates nothing, so a test can also use it to build a path whose
    // parent directories do not exist.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Sorted because directory iteration has no promised order. A test can then compare the whole
    // content of the directory with a fixed list, which also reveals an unexpected extra file.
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

// Asks for both files at once. The options hold plain path strings and do not keep the directory
// alive, so the Scratch must outlive the run and the reading of the files.
RunOptions with_files(const Scratch& scratch) {
    RunOptions options;
    options.env["XML_OUTPUT_FILE"] = scratch.path("checks.xml");
    options.env["TARNWICK_JSON_FILE"] = scratch.path("checks.jsonl");
    return options;
}

// Fails the test unless every line of `lines` is one JSON value.
void expect_json_lines(const std::string& lines) {
    // The filter parses its input and prints nothing, so the exit status alone carries the
    // verdict. The text is added to the failure message because the status does not say which line
    // was bad.
    int status = 0;
    test_support::run_jq(lines, "fromjson | empty", status);
    EXPECT_EQ(status, 0) << lines;
}

// In this file the runs that pass this flag also set ALLOW_UNSTABLE=1. They use it for the json
// and junit formats, while the default and terse formats go without it.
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
        // Both runs get this variable, including the cases that do not use an unstable format, so
        // the two file paths remain the one difference between them.
        plain.env["ALLOW_UNSTABLE"] = "1";
        RunOptions files = with_files(scratch);
        files.env["ALLOW_UNSTABLE"] = "1";
        // The run without files serves as the expected value for the run with them. Nothing is
        // fixed as a constant, so programs with different output and exit codes can share the
        // loop.
        const RunResult without = run_program(program_path(c.program), c.args, plain);
        const RunResult with = run_program(program_path(c.program), c.args, files);
        EXPECT_EQ(normalize(with.out), normalize(without.out));
        EXPECT_EQ(normalize(with.err), normalize(without.err));
        EXPECT_EQ(with.exit_code, without.exit_code);
        // Equal output would prove little if the files had not been written at all, so their
        // presence is checked as well. The names come sorted, which puts jsonl before xml.
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));
    }
}

TEST(ReportFiles, JunitFileGivesCiServersEveryCheckWithItsReasonAndTime) {
    Scratch scratch;
    const RunResult r = run_program(program_path("fixture_report_outcomes"),
                                    {"--test-threads", "1"}, with_files(scratch));
    // Fatal, unlike most checks below: if the run ended in another way, the counts and texts
    // expected of the file would not apply. 101 is the exit code of a run with failed checks.
    ASSERT_EQ(r.exit_code, 101) << r.err;
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_outcomes");

    // Seven selected checks, the ignored one among them; the totals agree with the elements.
    EXPECT_EQ(occurrences(xml, "<testcase "), 7U) << xml;
    EXPECT_EQ(occurrences(xml, "<failure "), 3U) << xml;
    // The totals fit together as 7 checks = 3 failed + 1 skipped + 3 passed. Clock times and the
    // host name vary, so the pattern fixes their form alone: exactly three decimals for the time,
    // and a timestamp with neither fractions nor a zone.
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("<testsuite name=\"fixture_report_outcomes\" tests=\"7\" failures=\"3\" "
                        "errors=\"0\" skipped=\"1\" time=\"[0-9]+\\.[0-9]{3}\" "
                        "timestamp=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\" "
                        "hostname=\"[^\"]+\">")))
        << xml;
    // The searched text breaks off after "0.0", so any time below a tenth of a second fits. An
    // ignored check still gets a time attribute.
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
    // This run sets neither ALLOW_UNSTABLE nor a format, so the file has to be available without
    // the permission that the same events need on standard output.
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
                                "\" cannot be written: No such file or directory\n";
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
    // Standard error matters most here, because a path that could not be opened would add its
    // warning there, as in the test above.
    EXPECT_EQ(normalize(with.err), normalize(without.err));
    EXPECT_EQ(with.exit_code, without.exit_code);
}

// A check in a child process of its own writes to two pipes, and CI viewers get two elements.
TEST(ReportFiles, JunitFileKeepsAChildsStandardErrorApart) {
    SKIP_WITHOUT_CHILD_PROCESSES();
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

// A failure element names the failure by the message the runner raised and shows the notice it
// wrote, however much of the check's own text looks like a notice: a message that quotes one, or
// one printed after the check's own. In a child process the notice arrives beside its standard
// error rather than in a capture.
TEST(ReportFiles, JunitFileTakesAFailureFromItsOwnNoticeNotFromTextThatLooksLikeOne) {
    SKIP_WITHOUT_CHILD_PROCESSES();
    struct Case {
        std::string check;
        std::string failure;  // the element's start and the first line of its text
    };
    const std::vector<Case> cases = {
        {"message_quotes_a_notice",
         "<failure message=\"the baker's log ends: thread 'oven' (7) panicked at "
         "oven.cpp:1:1:&#10;no coal\" type=\"assert\"><![CDATA[thread "
         "'message_quotes_a_notice' ("},
        {"prints_a_notice_after_its_own",
         "<failure message=\"assertion `left == right` failed&#10;  left: 1&#10; right: 2\" "
         "type=\"assert\"><![CDATA[thread 'prints_a_notice_after_its_own' ("},
    };
    for (const char* program :
         {"fixture_notice_lookalikes", "fixture_notice_lookalikes_isolated"}) {
        for (const Case& c : cases) {
            Scratch scratch;
            const RunResult r =
                run_program(program_path(program), {"--exact", c.check}, with_files(scratch));
            ASSERT_EQ(r.exit_code, 101) << program << r.out << r.err;
            const std::string xml = read_file(scratch.path("checks.xml"));
            test_support::expect_valid_junit(xml, "report_files_notice_lookalikes");
            EXPECT_NE(xml.find(c.failure), std::string::npos) << program << "\n" << xml;
            EXPECT_EQ(occurrences(xml, "<failure "), 1U) << program << "\n" << xml;
        }
    }
}

// A check that aborts in process: the fault handler completes each file before the process dies,
// with every result handled so far and the check failed by its signal.
TEST(ReportFiles, ProcessThatDiesOfAFaultLeavesEveryResultAndTheCheckThatDied) {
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
    EXPECT_EQ(occurrences(xml, "<testcase "), 3U) << xml;
    EXPECT_NE(xml.find("tests=\"3\" failures=\"2\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"signal 6 (SIGABRT)\" type=\"crash\"/></testcase>"
                       "</testsuite></testsuites>\n"),
              std::string::npos)
        << xml;

    const std::string lines = read_file(scratch.path("checks.jsonl"));
    expect_json_lines(lines);
    // The run's start, two checks started and ended, the one that died started and failed, and
    // the suite's end.
    EXPECT_EQ(occurrences(lines, "\n"), 8U) << lines;
    EXPECT_NE(
        lines.find("\"event\": \"started\", \"name\": \"z_crashes\" }\n{ \"type\": \"test\", "
                   "\"name\": \"z_crashes\", \"event\": \"failed\", \"message\": \"signal 6 "
                   "(SIGABRT)\" }\n{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, "
                   "\"failed\": 2, "),
        std::string::npos)
        << lines;
}

// The lines of `text` that start with `prefix`, and the rest.
std::pair<std::string, std::string> split_lines(const std::string& text,
                                                const std::string& prefix) {
    std::istringstream lines(text);
    std::string picked;
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        (line.rfind(prefix, 0) == 0 ? picked : rest) += line + "\n";
    }
    return {picked, rest};
}

mode_t file_type(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// Reads a FIFO to its end on a thread of its own. Opened before the program starts, with a writer
// of the test's own that keeps the reader waiting until the program is done, so that nothing
// here waits for ever, whatever the program did with the path.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path)
        : read_end_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          write_end_(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
        ::fcntl(read_end_, F_SETFL, 0);
        thread_ = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(read_end_, buffer, sizeof buffer)) > 0;) {
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    ~FifoReader() { (void)text(); }

    // What came through, once the program has ended.
    const std::string& text() {
        if (thread_.joinable()) {
            ::close(write_end_);
            thread_.join();
            ::close(read_end_);
        }
        return text_;
    }

  private:
    int read_end_;
    int write_end_;
    std::string text_;
    std::thread thread_;
};

// A run stops at the first write to standard output that fails; the files keep what it handled.
TEST(ReportFiles, RunThatStopsAtAFailedWriteLeavesWholeFiles) {
    Scratch scratch;
    RunOptions options = with_files(scratch);
    options.stdout_reader_closed = true;
    const RunResult r =
        run_program(program_path("fixture_report_outcomes"), {"--test-threads", "1"}, options);
    EXPECT_EQ(r.exit_code, 101) << r.err;
    EXPECT_NE(r.err.find("error: io error when listing tests: "), std::string::npos) << r.err;
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_stopped");
    EXPECT_NE(xml.find("tests=\"0\""), std::string::npos) << xml;
    const std::string lines = read_file(scratch.path("checks.jsonl"));
    expect_json_lines(lines);
    EXPECT_EQ(lines.rfind("{ \"type\": \"suite\", \"event\": \"started\", ", 0), 0U) << lines;
}

// A device, a FIFO, a descriptor's link: written into as a stream with the final document,
// once, and never replaced.
TEST(ReportFiles, DestinationThatIsNotAFileGetsTheFinalDocumentOnceAndStaysWhatItWas) {
    const std::vector<std::string> args{"--test-threads", "1"};
    const RunResult plain = run_program(program_path("fixture_report_outcomes"), args);

    {
        SCOPED_TRACE("/dev/null and /dev/stdout");
        RunOptions options;
        options.env["XML_OUTPUT_FILE"] = "/dev/null";
        options.env["TARNWICK_JSON_FILE"] = "/dev/stdout";
        const RunResult r = run_program(program_path("fixture_report_outcomes"), args, options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(file_type("/dev/null"), S_IFCHR);
        EXPECT_EQ(normalize(r.err), normalize(plain.err));
        // The document went out whole, once, among the lines of the report on standard output,
        // which are as they are without it.
        const auto [json, report] = split_lines(r.out, "{ ");
        expect_json_lines(json);
        EXPECT_EQ(occurrences(json, "\"event\": \"started\", \"test_count\""), 1U) << json;
        EXPECT_EQ(occurrences(json, "\n"), 16U) << json;
        EXPECT_EQ(normalize(report), normalize(plain.out));
    }
    {
        SCOPED_TRACE("a FIFO and a link to the descriptor of standard error");
        Scratch scratch;
        const std::string fifo = scratch.path("results.xml");
        const std::string link = scratch.path("events.jsonl");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(::symlink("/proc/self/fd/2", link.c_str()), 0);
        FifoReader reader(fifo);
        RunOptions options;
        options.env["XML_OUTPUT_FILE"] = fifo;
        options.env["TARNWICK_JSON_FILE"] = link;
        const RunResult r = run_program(program_path("fixture_report_outcomes"), args, options);
        EXPECT_EQ(r.exit_code, 101);
        const std::string xml = reader.text();
        test_support::expect_valid_junit(xml, "report_files_fifo");
        EXPECT_EQ(occurrences(xml, "<testsuites>"), 1U) << xml;
        EXPECT_EQ(occurrences(xml, "<testcase "), 7U) << xml;
        EXPECT_EQ(file_type(fifo), S_IFIFO);
        EXPECT_EQ(std::filesystem::read_symlink(link), "/proc/self/fd/2");
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"events.jsonl", "results.xml"}));
        const auto [json, notices] = split_lines(r.err, "{ ");
        EXPECT_EQ(occurrences(json, "\n"), 16U) << json;
        EXPECT_EQ(normalize(notices), normalize(plain.err));
        EXPECT_EQ(normalize(r.out), normalize(plain.out));
    }
    {
        SCOPED_TRACE("/dev/full");
        RunOptions options;
        options.env["XML_OUTPUT_FILE"] = "/dev/full";
        const RunResult r = run_program(program_path("fixture_report_outcomes"), args, options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(file_type("/dev/full"), S_IFCHR);
        EXPECT_EQ(normalize(r.out), normalize(plain.out));
        EXPECT_EQ(normalize(r.err), normalize(plain.err) +
                                        "warning: the JUnit file \"/dev/full\" cannot be "
                                        "written: No space left on device\n");
    }
}

// Two documents in one file, or a document in the log, would leave whichever came last.
TEST(ReportFiles, DestinationsThatAreOneFileAreNamedInOneWarningAndNotWritten) {
    const std::vector<std::string> args{"--test-threads", "1"};
    const RunResult plain = run_program(program_path("fixture_report_outcomes"), args);
    {
        SCOPED_TRACE("the JUnit and the JSON file through a link");
        Scratch scratch;
        ASSERT_EQ(::symlink("checks.xml", scratch.path("link").c_str()), 0);
        RunOptions options;
        options.env["XML_OUTPUT_FILE"] = scratch.path("checks.xml");
        options.env["TARNWICK_JSON_FILE"] = scratch.path("link");
        const RunResult r = run_program(program_path("fixture_report_outcomes"), args, options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(normalize(r.out), normalize(plain.out));
        EXPECT_EQ(normalize(r.err),
                  normalize("warning: the JUnit file \"" + scratch.path("checks.xml") +
                            "\" and the JSON file \"" + scratch.path("link") +
                            "\" are one file: neither is written\n" + plain.err));
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"link"}));
    }
    {
        SCOPED_TRACE("the JUnit file and the log");
        Scratch scratch;
        RunOptions options = with_files(scratch);
        options.env["XML_OUTPUT_FILE"] = scratch.path("run.log");
        std::vector<std::string> logged = args;
        logged.insert(logged.end(), {"--logfile", scratch.path("run.log")});
        const RunResult r = run_program(program_path("fixture_report_outcomes"), logged, options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(normalize(r.out), normalize(plain.out));
        EXPECT_NE(r.err.find("warning: the JUnit file \"" + scratch.path("run.log") +
                             "\" is the log file \"" + scratch.path("run.log") +
                             "\": it is not written\n"),
                  std::string::npos)
            << r.err;
        // The log is as the log is without the file; the JSON file is written.
        const std::string log = read_file(scratch.path("run.log"));
        EXPECT_EQ(occurrences(log, "\n"), 7U) << log;
        EXPECT_EQ(log.find("<?xml"), std::string::npos) << log;
        expect_json_lines(read_file(scratch.path("checks.jsonl")));
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "run.log"}));
    }
}

// What the fault handler does before the process dies, done by the check itself: each file gets
// a last whole document with the checks then running failed by the fault, a check announced and
// one that a reused worker started ahead of its announcement alike.
TEST(ReportFiles, FaultThatEndsTheProcessCompletesEachFileWithTheRunningChecksFailed) {
    Scratch scratch;
    const RunResult r = run_program(
        program_path("fixture_report_files_faults"),
        {"--test-threads", "1", "--exact", "a_passes", "b_fails", "g_crashes_after_telling"},
        with_files(scratch));
    ASSERT_EQ(r.term_signal, SIGABRT) << r.out << r.err;
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));

    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_fault");
    EXPECT_NE(xml.find("tests=\"4\" failures=\"3\" errors=\"0\" skipped=\"0\""), std::string::npos)
        << xml;
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("<testcase name=\"g_crashes_after_telling\" classname=\"integration\" "
                        "time=\"[0-9]+\\.[0-9]{6}\"><failure message=\"signal 11 \\(SIGSEGV\\)\" "
                        "type=\"crash\"/></testcase>")))
        << xml;
    EXPECT_NE(xml.find("<testcase name=\"h_waits &quot;here&quot; &amp; &lt;there&gt;\" "
                       "classname=\"tiles\" time=\"0.000000\"><failure message=\"signal 11 "
                       "(SIGSEGV)\" type=\"crash\"/></testcase></testsuite></testsuites>\n"),
              std::string::npos)
        << xml;
    EXPECT_EQ(occurrences(xml, "<testcase "), 4U) << xml;

    const std::string lines = read_file(scratch.path("checks.jsonl"));
    expect_json_lines(lines);
    const std::string crashed =
        "{ \"type\": \"test\", \"name\": \"g_crashes_after_telling\", \"event\": \"failed\", "
        "\"message\": \"signal 11 (SIGSEGV)\" }\n";
    const std::string ahead =
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"tiles::h_waits \\\"here\\\" & "
        "<there>\" }\n{ \"type\": \"test\", \"name\": \"tiles::h_waits \\\"here\\\" & <there>\", "
        "\"event\": \"failed\", \"message\": \"signal 11 (SIGSEGV)\" }\n";
    EXPECT_NE(lines.find("\"name\": \"g_crashes_after_telling\" }\n" + crashed + ahead +
                         "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, "
                         "\"failed\": 3, \"ignored\": 0, \"measured\": 0, \"filtered_out\": 5, "
                         "\"exec_time\": "),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.back(), '\n');
    EXPECT_EQ(occurrences(lines, "\n"), 10U) << lines;
}

// The fault handler's causes, each reaching both files for the check it killed, with another
// check running beside it.
TEST(ReportFiles, EachKindOfFaultFailsTheChecksRunningInBothFiles) {
    SKIP_WITHOUT_TELLING_OVERFLOW();
    const struct {
        std::string check;
        int signal;
        std::string cause;
        // A sanitizer runtime handles faults and allocations itself in its builds.
        bool sanitizer_owns;
    } cases[] = {
        {"segfaults_once_the_other_runs", SIGSEGV, "signal 11 (SIGSEGV)", true},
        {"executes_an_illegal_instruction", SIGILL, "signal 4 (SIGILL)", false},
        {"overflows", SIGABRT, "stack overflow", true},
        {"fails_allocation", SIGABRT, "memory allocation of 4611686018427387904 bytes failed",
         true},
    };
    for (const auto& c : cases) {
#if defined(TARNWICK_SANITIZER_RUNTIME)
        if (c.sanitizer_owns) {
            continue;
        }
#endif
        SCOPED_TRACE(c.check);
        Scratch scratch;
        const RunResult r = run_program(
            program_path("fixture_crashing_checks"),
            {"--test-threads", "2", "--exact", "passes", c.check, "waits_for_the_crash"},
            with_files(scratch));
        ASSERT_EQ(r.term_signal, c.signal) << r.out << r.err;
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"checks.jsonl", "checks.xml"}));
        const std::string xml = read_file(scratch.path("checks.xml"));
        test_support::expect_valid_junit(xml, "report_files_" + c.check);
        const std::size_t element =
            xml.find("<testcase name=\"" + c.check + "\" classname=\"integration\" time=\"");
        ASSERT_NE(element, std::string::npos) << xml;
        EXPECT_EQ(xml.find("\"><failure message=\"" + c.cause + "\" type=\"crash\"/></testcase>",
                           element),
                  xml.find("\">", element))
            << xml;
        const std::string lines = read_file(scratch.path("checks.jsonl"));
        expect_json_lines(lines);
        EXPECT_NE(lines.find("{ \"type\": \"test\", \"name\": \"" + c.check +
                             "\", \"event\": \"failed\", \"message\": \"" + c.cause + "\" }\n"),
                  std::string::npos)
            << lines;
        EXPECT_EQ(lines.rfind("{ \"type\": \"suite\", \"event\": \"failed\", "), lines.rfind('{'))
            << lines;
    }
}

// Thousands of quick results cannot each be published at once; a check that waits must not wait
// on any of them. The last check reads the file until it counts every check before it.
TEST(ReportFiles, ResultsHandledBeforeACheckThatWaitsArePublishedWhileItWaits) {
    Scratch scratch;
    RunOptions options = with_files(scratch);
    options.env["WAIT_FOR_PUBLISHING"] = "1";
    const RunResult r =
        run_program(program_path("fixture_report_files_faults"), {"--test-threads", "1"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("test zz_waits_for_every_result_published ... ok\n"), std::string::npos);
    const std::string xml = read_file(scratch.path("checks.xml"));
    test_support::expect_valid_junit(xml, "report_files_many");
    EXPECT_EQ(occurrences(xml, "<testcase "), 3001U);
    EXPECT_EQ(occurrences(read_file(scratch.path("checks.jsonl")), "\n"), 6004U);
}

// Retries, through TARNWICK_RETRIES and through the build setting, with one worker and several.
struct RetryCase {
    std::string program;
    // Without a value the variable is not set by the test, and the setting built into the program
    // decides.
    std::optional<std::string> retries;  // TARNWICK_RETRIES
    std::string workers;
};

RunResult run_retried(const Scratch& scratch, const RetryCase& c,
                      const std::vector<std::string>& checks) {
    RunOptions options = with_files(scratch);
    // Callers use a new Scratch for each run, so nothing exists at this path when a run begins. A
    // marker left by an earlier case could change how the first run of a check ends.
    options.env["FLAKY_MARKER"] = scratch.path("marker");
    if (c.retries) {
        options.env["TARNWICK_RETRIES"] = *c.retries;
    }
    std::vector<std::string> args{"--test-threads", c.workers, "--exact"};
    // The names must follow the options as plain arguments. With --exact they match whole names,
    // so the other checks of the program show up as filtered out.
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
    // With several workers the order of the results is open, so the assertions search for single
    // lines and never compare the whole output.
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
        // A flaky check counts among the passed ones and once more as flaky, so 2 passed and 1
        // flaky describe two checks, not three.
        EXPECT_NE(r.out.find("test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 2 "
                             "filtered out; 1 flaky; finished in "),
                  std::string::npos)
            << r.out;

        const std::string lines = read_file(scratch.path("checks.jsonl"));
        expect_json_lines(lines);
        // Two attempts are expected even where two retries are allowed: the first run fails, the
        // second passes, and the pass ends the retrying before a third run.
        EXPECT_NE(lines.find("{ \"type\": \"test\", \"name\": \"c_fails_first_time\", \"event\": "
                             "\"ok\", \"attempts\": 2, \"flaky\": true }\n"),
                  std::string::npos)
            << lines;
        // The entire line is given to show that a check passing at once gets neither "attempts"
        // nor "flaky".
        EXPECT_NE(lines.find("{ \"type\": \"test\", \"name\": \"a_passes\", \"event\": \"ok\" }\n"),
                  std::string::npos)
            << lines;
        // The line is checked in two pieces because the duration between them varies. The flaky
        // count comes last, directly before the closing brace.
        EXPECT_NE(lines.find("\"filtered_out\": 2, \"exec_time\": "), std::string::npos);
        EXPECT_NE(lines.find(", \"flaky\": 1 }\n"), std::string::npos) << lines;

        const std::string xml = read_file(scratch.path("checks.xml"));
        test_support::expect_valid_junit(xml, "report_files_flaky");
        // Three runs took place, one of a_passes and two of the flaky check, but the suite counts
        // checks and not runs.
        EXPECT_NE(xml.find("tests=\"2\" failures=\"0\""), std::string::npos) << xml;
        EXPECT_EQ(occurrences(xml, "<flakyFailure message=\"the cache was cold\" type=\"assert\">"),
                  1U)
            << xml;
        // The failed first run may appear as flakyFailure alone; an ordinary failure element would
        // contradict the zero in the totals.
        EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
    }
}

TEST(Retries, CheckThatFailsEveryRunFailsWithEachRunReported) {
    Scratch scratch;
    const RunResult r =
        run_retried(scratch, {"fixture_retried_checks", "2", "2"}, {"a_passes", "b_fails_always"});
    EXPECT_EQ(r.exit_code, 101);
    // "filtered out; " is followed directly by "finished in", so this also proves that the summary
    // has no flaky count.
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 2 "
                         "filtered out; finished in "),
              std::string::npos)
        << r.out;
    const std::string lines = read_file(scratch.path("checks.jsonl"));
    EXPECT_NE(lines.find("\"event\": \"failed\", \"stdout\": "), std::string::npos) << lines;
    // Two retries on top of the first run make three attempts. The XML below splits the same three
    // into one failure and two rerunFailure elements.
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
    // Both cases come to a single run, one because nothing asks for retries and the other because
    // "0" switches off the built-in setting. The check that could pass on a second run is
    // therefore reported as failed.
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.program);
        Scratch scratch;
        const RunResult r = run_retried(scratch, c, {"a_passes", "c_fails_first_time"});
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_NE(r.out.find("test c_fails_first_time ... FAILED\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("flaky"), std::string::npos) << r.out;
        // A check that ran once has no "attempts" member, even when it failed.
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
    // The loop variable is a std::string made from each literal, so the comparison with "json"
    // below looks at the characters and not at pointers.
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
                // The suite's start and end take two of the ten lines, which leaves eight for the
                // checks. Counting them catches a stray line that happens to be valid JSON.
                EXPECT_EQ(occurrences(r.out, "\n"), 10U) << r.out;
            } else {
                test_support::expect_valid_junit(r.out, "raw_stdout_writers");
            }
            // Captured output stays in the document with its angle brackets as they are. JSON does
            // not escape them, and in XML this requires a CDATA section, since &lt; would not
            // match.
            EXPECT_NE(r.out.find("<from cout>"), std::string::npos) << r.out;
            for (const std::string stray :
                 {"<from printf>\n", "<from write>\n", "<from a child process>\n"}) {
                EXPECT_EQ(r.out.find(stray), std::string::npos) << r.out;
                // Exactly one copy is expected on standard error, so text that is lost on the way
                // fails just as text written twice does.
                EXPECT_EQ(occurrences(r.err, stray), 1U) << r.err;
            }
        }
    }
}

}  // namespace
