// Scopes in whole programs: each failure raised while scopes are open gets a line per scope,
// outermost first, in its notice and in the message a check is judged by.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/platform.hpp"
#include "support/report_text.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::block_of;
using test_support::normalize;
using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

using test_support::HINT;

// A throw inside the C++ library goes through the runner only where the program links that
// library statically; a shared one throws out of the link's reach.
#if defined(FIXTURES_LINK_CXX_LIBRARY_STATICALLY)
const std::string LIBRARY_THROW_SCOPES = "  with: reading \n";
#else
const std::string LIBRARY_THROW_SCOPES;
#endif

std::string header(const std::string& thread, int line, int column) {
    return "\nthread '" + thread +
           "' (TID) panicked at runner/tests/fixtures/scope_checks.cpp:" + std::to_string(line) +
           ":" + std::to_string(column) + ":\n";
}

TEST(ScopeEndToEnd, EachFailureGetsALinePerOpenScopeOutermostFirst) {
    SKIP_WITHOUT_SEEING_THROWS();
    const RunResult r = run_program(program_path("fixture_scope_checks"), {"--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    const struct {
        const char* check;
        std::string block;
    } cases[] = {
        {"scopes_nest_outermost_first",
         header("scopes_nest_outermost_first", 22, 9) +
             "assertion `left == right` failed\n  left: 1\n right: 2\n  with: landblock 7\n"
             "  with: cell 3,-1\n" +
             header("scopes_nest_outermost_first", 24, 5) +
             "assertion failed: false\n  with: landblock 7\n"},
        {"capture_names_each_expression",
         header("capture_names_each_expression", 31, 5) +
             "assertion failed: x == 4\n  with: x := 3, name := \"hill\", x + 1 := 4, "
             "std::max(x, 4) := 4, height_of(x) := 30\n"},
        {"scope_in_a_loop", header("scope_in_a_loop", 37, 9) +
                                "assertion `left < right` failed\n  left: 20\n right: 20\n"
                                "  with: cell 2\n"},
        // The scopes an escaping exception left, and none that a caught one left.
        {"exception_leaves_two_scopes",
         header("exception_leaves_two_scopes", 46, 16) +
             "uncaught exception of type `std::runtime_error`: boom\n  with: outer\n"
             "  with: inner temporary\n"},
        {"exception_caught_inside_leaves_nothing_behind",
         header("exception_caught_inside_leaves_nothing_behind", 54, 16) +
             "uncaught exception of type `std::runtime_error`: later\n  with: after\n"},
        {"exception_thrown_after_a_caught_one_has_no_scope",
         header("exception_thrown_after_a_caught_one_has_no_scope", 70, 16) +
             "uncaught exception of type `std::runtime_error`: second\n"},
        {"exception_from_the_library_in_a_scope",
         header("exception_from_the_library_in_a_scope", 80, 16) +
             "uncaught exception of type `std::out_of_range`: basic_string::at: __n (which is 1) "
             ">= this->size() (which is 0)\n" +
             LIBRARY_THROW_SCOPES},
        // A closed scope adds nothing, and a thread the check starts sees none of its scopes.
        {"scopes_are_per_thread_and_per_block",
         header("<unnamed>", 67, 22) + "assertion failed: false\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        std::string block = normalize(block_of(r.out, c.check));
        // The run's first notice, whichever it is, has the hint.
        if (const auto at = block.find(HINT); at != std::string::npos) {
            block.erase(at, HINT.size());
        }
        EXPECT_EQ(block, c.block);
    }
    // The lines are part of the message a check that must fail is judged by.
    EXPECT_NE(r.out.find("test must_fail_as_a_scope_line_says - should panic ... ok\n"),
              std::string::npos)
        << r.out;
}

TEST(ScopeEndToEnd, TheJunitFileMessageHoldsTheScopeLines) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "scope_end_to_end.xml").string();
    RunOptions options;
    options.env["XML_OUTPUT_FILE"] = path;
    const RunResult r = run_program(program_path("fixture_scope_checks"),
                                    {"--exact", "scopes_nest_outermost_first"}, options);
    EXPECT_EQ(r.exit_code, 101);
    const std::string document = test_support::read_file(path);
    std::filesystem::remove(path);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(document, found, std::regex("<failure message=\"([^\"]*)\"")))
        << document;
    EXPECT_EQ(found[1].str(),
              "assertion `left == right` failed&#10;  left: 1&#10; right: 2&#10;  with: "
              "landblock 7&#10;  with: cell 3,-1");
}

}  // namespace
