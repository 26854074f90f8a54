// The C++ standard streams as print operations: captured for a check and the threads it starts,
// passed through everywhere else, and never mixed into a report.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/capture.hpp"
#include "platform/platform.hpp"
#include "support/documents.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

const std::string THROUGH_STREAMS = "cout 42\ncerr\nprint_stdout\nclog\np\nwritten\n";
const std::string FROM_STARTED_THREAD =
    "before the thread\ncout from the thread\ncerr from the thread\nafter the thread\n";
const std::string BEFORE_FAILING = "quote \" backslash \\ tab \t end ]]> amp & lt <\n";

std::string numbered_lines(char tag) {
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += tag + std::to_string(i) + "\n";
    }
    return lines;
}

std::string block(const std::string& check, const std::string& output) {
    return "---- " + check + " stdout ----\n" + output;
}

// In-process: the routed streams against a stream buffer standing in for the terminal.
TEST(StandardStreams, CaptureOnlyOnCapturingThreadsAndPassOthersThrough) {
    std::stringbuf terminal_out;
    std::stringbuf terminal_err;
    std::streambuf* const saved_out = std::cout.rdbuf(&terminal_out);
    std::streambuf* const saved_err = std::cerr.rdbuf(&terminal_err);
    std::streambuf* const saved_log = std::clog.rdbuf(&terminal_err);
    tarnwick::runner::platform::route_standard_streams();
    tarnwick::runner::platform::route_standard_streams();  // a second run in the same process
                                                           // routes nothing again

    std::cout << "to the terminal " << 1 << std::endl;
    std::cerr << "error to the terminal\n";

    // Several capturing threads at once, each with its own buffer.
    std::vector<tarnwick::runner::CaptureRef> buffers;
    std::vector<std::thread> threads;
    for (char tag : {'a', 'b', 'c'}) {
        buffers.push_back(std::make_shared<tarnwick::runner::CaptureBuffer>());
        threads.emplace_back([tag, buffer = buffers.back()] {
            tarnwick::runner::set_thread_capture(buffer);
            for (int i = 0; i < 300; ++i) {
                std::cout << tag << i << '\n';
            }
            std::cerr << "err " << tag << '\n';
            std::clog << "log " << tag << std::endl;
            std::cout.flush();
            (void)tarnwick::runner::take_thread_capture();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::cout << "the terminal again\n";
    const bool still_good = std::cout.good() && std::cerr.good() && std::clog.good();

    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    std::clog.rdbuf(saved_log);

    EXPECT_TRUE(still_good);
    EXPECT_EQ(terminal_out.str(), "to the terminal 1\nthe terminal again\n");
    EXPECT_EQ(terminal_err.str(), "error to the terminal\n");
    const std::string tags = "abc";
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(buffers[i]->take(),
                  numbered_lines(tags[i]) + "err " + tags[i] + "\nlog " + tags[i] + "\n");
    }
}

// Whole programs, with one worker and with several at once.
TEST(StandardStreams, CapturedForChecksAndTheThreadsTheyStart) {
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        const auto r = run_program(program_path("fixture_std_streams"),
                                   {"--show-output", "--test-threads", workers});
        EXPECT_EQ(r.exit_code, 101) << "one check fails";
        EXPECT_EQ(r.err, "") << "captured text never reaches the terminal";
        for (const std::string& expected :
             {block("prints_through_streams", THROUGH_STREAMS),
              block("prints_from_started_thread", FROM_STARTED_THREAD),
              block("prints_many_lines_a", numbered_lines('a') + "\n"),
              block("prints_many_lines_b", numbered_lines('b') + "\n"),
              block("fails_after_printing", BEFORE_FAILING)}) {
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\nin\n" << r.out;
        }
    }
}

TEST(StandardStreams, WithoutCaptureTheyReachTheTerminal) {
    const auto r = run_program(program_path("fixture_std_streams"),
                               {"--nocapture", "--test-threads", "1", "prints_"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* text : {"cout 42\n", "p\nwritten\n", "cout from the thread\n", "a299\n"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    EXPECT_NE(r.err.find("cerr\n"), std::string::npos);
    EXPECT_NE(r.err.find("clog\n"), std::string::npos);
    EXPECT_NE(r.err.find("cerr from the thread\n"), std::string::npos);
}

// Streams that no unit of the program built, as a C++ library that builds them itself leaves
// them: built in a shared library before the program starts, or by a unit that is not the one
// printing. Either way a check's text, and its std::thread's, lands in the check's capture.
TEST(StandardStreams, CapturedWhenBuiltOutsideThePrintingUnits) {
    SKIP_WITHOUT_FOLLOWING_EVERY_THREAD();
    for (const char* program :
         {"fixture_streams_set_up_in_library", "fixture_streams_set_up_in_program"}) {
        SCOPED_TRACE(program);
        const auto r = run_program(program_path(program), {"--show-output"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "captured text never reaches the terminal";
        EXPECT_NE(r.out.find(block("prints", "cout 7\ncerr\ncout from a std::thread\n")),
                  std::string::npos)
            << r.out;

        const auto uncaptured = run_program(program_path(program), {"--nocapture"});
        EXPECT_EQ(uncaptured.exit_code, 0) << uncaptured.err;
        for (const char* text : {"cout 7\n", "cout from a std::thread\n"}) {
            EXPECT_NE(uncaptured.out.find(text), std::string::npos) << text << uncaptured.out;
        }
        EXPECT_EQ(uncaptured.err, "cerr\n");
    }
}

// The machine-readable reports stay documents while checks print through the streams.
TEST(StandardStreams, ReportsStayDocuments) {
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        const auto report = [workers](const char* format) {
            RunOptions unstable;
            unstable.env["ALLOW_UNSTABLE"] = "1";
            const auto r = run_program(program_path("fixture_std_streams"),
                                       {"-Z", "unstable-options", "--format", format,
                                        "--show-output", "--test-threads", workers},
                                       unstable);
            EXPECT_EQ(r.exit_code, 101);
            EXPECT_EQ(r.err, "");
            return r.out;
        };

        const std::string json = report("json");
        // Every line is one JSON value; what the checks printed is in their "stdout" members.
        const auto member = [&json](const std::string& selection) {
            int status = -1;
            std::string value = test_support::run_jq(
                json, "fromjson | select(" + selection + ") | .stdout", status);
            EXPECT_EQ(status, 0) << json;
            return value;
        };
        EXPECT_EQ(member(".name == \"prints_through_streams\" and .event == \"ok\""),
                  THROUGH_STREAMS);
        const std::string failing =
            member(".name == \"fails_after_printing\" and .event == \"failed\"");
        EXPECT_EQ(failing.rfind(BEFORE_FAILING, 0), 0u) << failing;

        const std::string junit = report("junit");
        EXPECT_EQ(junit.rfind("<?xml", 0), 0u) << junit;
        test_support::expect_valid_junit(junit, std::string("std_streams_") + workers);
    }
}

}  // namespace
