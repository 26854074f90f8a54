// Each effect that linking the runner has on a whole process (docs/adopters-guide.md, "What
// linking the runner changes in your process"), asserted by a check of a program that links it,
// and a program with allocation functions of its own that still links and keeps them. The
// runner's own allocation functions show in how an allocation fails
// (FailureEndToEnd.FaultsAndAllocationFailuresEndWithTheirExactTexts).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sanitizers.hpp"
#include "support/platform.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;

// Matches a whole result line of the plain report: for check "a" and result "ok" it looks for
// "test a ... ok" and the line break. A shortened check name, or any text after the result,
// therefore does not match.
bool reports(const std::string& out, const std::string& check, const std::string& result) {
    return out.find("test " + check + " ... " + result + "\n") != std::string::npos;
}

TEST(ProcessEffects, EachListedEffectHoldsInsideAChecksRun) {
    SKIP_WITHOUT_CATCHING_EXIT();
    // One worker keeps checks that depend on process-wide state, such as descriptors and the
    // terminate handler, from running at the same time.
    const auto r = run_program(program_path("fixture_process_effects"),
                               {"--include-ignored", "--test-threads", "1"});
    for (const char* check :
         {"arguments_are_read_before_main", "broken_pipe_is_a_write_error",
          "closed_standard_descriptor_is_reopened",
          "descriptor_one_leads_to_standard_error_under_a_document",
          "faults_are_handled_on_an_alternate_stack", "standard_streams_write_to_the_capture",
          "terminate_handler_is_the_runners_after_a_failure"}) {
        EXPECT_TRUE(reports(r.out, check, "ok")) << check << "\n" << r.out;
    }
    // The report adds the suffix to the name of a check that is expected to fail, so "ok" here
    // means that the check did fail.
    for (const char* check :
         {"pthread_failure_fails_its_check", "std_thread_failure_fails_its_check"}) {
        EXPECT_TRUE(reports(r.out, std::string(check) + " - should panic", "ok")) << check << "\n"
                                                                                  << r.out;
    }
    // exit() ends the check, not the run: the checks after it ran.
    EXPECT_TRUE(reports(r.out, "exit_during_a_run_fails_only_its_check", "FAILED")) << r.out;
    EXPECT_NE(r.out.find("note: the check called exit(0) while the run was in progress"),
              std::string::npos)
        << r.out;
    // The seven plain checks and the two expected failures make 9 passed, and the check that calls
    // exit(0) is the 1 failed. A check added to the fixture changes this tally.
    EXPECT_NE(r.out.find("test result: FAILED. 9 passed; 1 failed; 0 ignored;"), std::string::npos)
        << r.out;
    // The status passed to exit(0) does not become the status of the run.
    EXPECT_EQ(r.exit_code, 101);
}

TEST(ProcessEffects, AClosedStandardDescriptorIsOpenOnTheNullDevice) {
    RunOptions closed;
    closed.close_stderr = true;
    // The full run above includes this check too, but with standard error left open and without
    // this variable.
    closed.env["EXPECT_CLOSED_STDERR"] = "1";
    // Part of the name is enough to select the check. The one that calls exit() is left out, so
    // this run can end with 0.
    const auto r = run_program(program_path("fixture_process_effects"),
                               {"closed_standard_descriptor"}, closed);
    EXPECT_TRUE(reports(r.out, "closed_standard_descriptor_is_reopened", "ok")) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST(ProcessEffects, UnderADocumentDescriptorOneLeadsToStandardError) {
    RunOptions document;
    // The JSON format is asked for with both ALLOW_UNSTABLE and the -Z option.
    document.env["EXPECT_DOCUMENT"] = "1";
    document.env["ALLOW_UNSTABLE"] = "1";
    const auto r =
        run_program(program_path("fixture_process_effects"),
                    {"--format", "json", "-Z", "unstable-options", "descriptor_one"}, document);
    // A JSON document has no plain result lines for reports() to find, so the event is matched as
    // text, including its field order and spacing.
    EXPECT_NE(r.out.find("\"name\": \"descriptor_one_leads_to_standard_error_under_a_document\""
                         ", \"event\": \"ok\""),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST(ProcessEffects, AProgramKeepsAllocationFunctionsOfItsOwn) {
#if defined(TARNWICK_SANITIZER_RUNTIME)
    // GTEST_SKIP returns from the test body, so the fixture is not started in such a build.
    GTEST_SKIP() << "the sanitizer runtime brings every allocation function in this build, and a "
                    "program that replaces only the basic pair mixes its blocks with the runtime's";
#endif
    const auto r = run_program(program_path("fixture_own_allocator"), {});
    EXPECT_TRUE(reports(r.out, "every_form_reaches_the_programs_pair", "ok")) << r.out << r.err;
    EXPECT_TRUE(reports(r.out, "a_failed_allocation_throws_as_the_program_says", "ok")) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
