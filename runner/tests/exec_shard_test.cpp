// Runs split across machines: each machine runs the checks whose position in the selection,
// modulo the number of parts, is its own index.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "exec/select.hpp"
#include "support/spawn.hpp"

namespace tarnwick::runner {
namespace {

using test_support::program_path;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;

// Keeps the order of the selection, so callers compare order as well as membership.
std::vector<std::string> names_of(const std::vector<SelectedCheck>& checks) {
    std::vector<std::string> out;
    out.reserve(checks.size());
    for (const auto& c : checks) {
        out.emplace_back(c.descriptor.name);
    }
    return out;
}

// The kept rows sit at table indexes 0, 2, 4 and 6 but at selection positions 0 to 3. Split in two
// by position, part 0 gets positions 0 and 2, keep_a and keep_e. Split by table index, part 0
// would get all four and part 1 none.
TEST(ShardSelection, CountsPositionsInTheSelectionNotTheTable) {
    // Every other row is filtered out, so table positions and selection positions differ.
    const std::vector<std::string> names = {"keep_a", "drop_b", "keep_c", "drop_d",
                                            "keep_e", "drop_f", "keep_g"};
    std::vector<CheckDescriptor> table(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        table[i].name = names[i];
    }
    RunSettings settings;
    settings.name_filters = {"keep"};

    settings.shard = ShardSettings{0, 2};
    EXPECT_EQ(names_of(select_checks(settings, table)),
              (std::vector<std::string>{"keep_a", "keep_e"}));
    settings.shard = ShardSettings{1, 2};
    EXPECT_EQ(names_of(select_checks(settings, table)),
              (std::vector<std::string>{"keep_c", "keep_g"}));
    // More parts than checks: the last parts are empty.
    settings.shard = ShardSettings{5, 6};
    // The four kept checks fill positions 0 to 3, so no position gives 5 modulo 6.
    EXPECT_TRUE(select_checks(settings, table).empty());
    // A single part is the whole selection: four checks, with the dropped rows still left out.
    settings.shard = ShardSettings{0, 1};
    EXPECT_EQ(select_checks(settings, table).size(), 4u);
}

// Starts a test program in its own process. A variable mapped to nullopt is left unset, which
// differs from one set to an empty string.
RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                   std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.env = std::move(env);
    return run_program(program_path(program), args, options);
}

// Takes both numbers as text so that a caller can pass forms such as "+3" unchanged.
std::map<std::string, std::optional<std::string>> shard_env(std::string index, std::string total) {
    return {{"TEST_SHARD_INDEX", std::move(index)}, {"TEST_TOTAL_SHARDS", std::move(total)}};
}

// The names of a terse listing, "<name>: test" per line.
std::vector<std::string> listed_names(const std::string& out) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < out.size()) {
        // Without a final newline, end is npos and the length below is larger than what remains;
        // substr then stops at the end of the text.
        const auto end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        // Searches from the right, so a name that itself contains ": test" is cut only at the last
        // one. If the suffix is missing, the expectation fails and the whole line is kept as the
        // name.
        const auto suffix = line.rfind(": test");
        EXPECT_NE(suffix, std::string::npos) << line;
        names.push_back(line.substr(0, suffix));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return names;
}

// The names a run reported as passed, from its "test <name> ... ok" lines.
std::vector<std::string> passed_names(const std::string& out) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // Also stops at the "test result: ok." summary, which has no " ... ok" ending and so adds no
    // name.
    while ((at = out.find("test ", at)) != std::string::npos) {
        const auto end = out.find(" ... ok\n", at);
        const auto line_end = out.find('\n', at);
        // The ending must lie before the first newline. Otherwise it belongs to a later line, and
        // a check that did not pass would be joined to the next one that did.
        if (end != std::string::npos && end < line_end) {
            // Skips the five characters of "test ". For "test a ... ok" found at 0, end is 6 and
            // the name is the one character at 5.
            names.push_back(out.substr(at + 5, end - at - 5));
        }
        // Moves to the end of the line so that "test " inside a name is not matched again. If
        // there was no newline this is npos, and the next search finds nothing.
        at = line_end;
    }
    return names;
}

// Checks that belong to other parts count as filtered out, so callers pass the size of the whole
// selection minus what ran.
std::string summary_counts(std::size_t passed, std::size_t filtered) {
    return "test result: ok. " + std::to_string(passed) + " passed; 0 failed; 0 ignored; " +
           "0 measured; " + std::to_string(filtered) + " filtered out";
}

// One program and the number of parts to split its checks into.
struct PartitionCase {
    const char* program;
    std::size_t parts;
};

// The parts of a split run, listed and run, together hold every check exactly once, in the same
// parts whatever the order of the run.
TEST(ShardRuns, PartsCoverEveryCheckExactlyOnce) {
    // diag_fellmoor has four checks, so splitting it into seven leaves parts 4 to 6 empty. These
    // must still list and run with exit code 0.
    const std::vector<PartitionCase> cases = {
        {"diag_fellmoor", 2},
        {"diag_fellmoor", 3},
        {"diag_fellmoor", 7},
        {"fixture_report_200_checks", 2},
        {"fixture_report_200_checks", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " in " + std::to_string(c.parts) + " parts");
        // The listing without shard variables is the reference: its order gives the positions from
        // which each part is worked out.
        const RunResult whole = run_with(c.program, {"--list", "--format", "terse"}, {});
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        const std::vector<std::string> all = listed_names(whole.out);
        ASSERT_FALSE(all.empty());

        // Multisets keep duplicates, so a check that turned up in two parts would make the union
        // larger than the whole. A plain set would hide it.
        std::multiset<std::string> listed_union;
        std::multiset<std::string> run_union;
        for (std::size_t index = 0; index < c.parts; ++index) {
            SCOPED_TRACE("part " + std::to_string(index));
            // A leading plus is allowed, as for the other numbers the runner reads.
            const auto env = shard_env(std::to_string(index), "+" + std::to_string(c.parts));

            const RunResult listing = run_with(c.program, {"--list", "--format", "terse"}, env);
            ASSERT_EQ(listing.exit_code, 0) << listing.err;
            const auto listed = listed_names(listing.out);
            // Position modulo the number of parts, counted in the whole selection.
            std::vector<std::string> expected;
            // Steps through the whole listing from the part's own index. Four checks in three
            // parts give positions 0 and 3, then 1, then 2.
            for (std::size_t i = index; i < all.size(); i += c.parts) {
                expected.push_back(all[i]);
            }
            // Compared unsorted, because a part's listing must also keep the order of the whole.
            EXPECT_EQ(listed, expected);
            listed_union.insert(listed.begin(), listed.end());

            const RunResult run = run_with(c.program, {}, env);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            // Not const, as it is sorted below once its size has been used for the summary.
            auto ran = passed_names(run.out);
            EXPECT_NE(run.out.find(summary_counts(ran.size(), all.size() - ran.size())),
                      std::string::npos)
                << run.out;
            run_union.insert(ran.begin(), ran.end());

            // Only membership matters for a run, so both sides are sorted. expected stays sorted
            // for the shuffled comparison too.
            std::sort(ran.begin(), ran.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ran, expected);

            // The order of a run does not move checks between parts.
            auto shuffled_env = env;
            // Set together with the -Z unstable-options argument that the shuffle seed is passed
            // with.
            shuffled_env["ALLOW_UNSTABLE"] = "1";
            // The fixed seed gives the same shuffle each time. If positions were counted after
            // shuffling, parts would hold other checks than those listed.
            const RunResult shuffled = run_with(
                c.program, {"-Z", "unstable-options", "--shuffle-seed", "5"}, shuffled_env);
            ASSERT_EQ(shuffled.exit_code, 0) << shuffled.err;
            auto ran_shuffled = passed_names(shuffled.out);
            std::sort(ran_shuffled.begin(), ran_shuffled.end());
            EXPECT_EQ(ran_shuffled, expected);
        }
        // Every part can match its expected list, but these two comparisons state the aim
        // directly: nothing is missing and nothing is repeated.
        EXPECT_EQ(listed_union, std::multiset<std::string>(all.begin(), all.end()));
        EXPECT_EQ(run_union, std::multiset<std::string>(all.begin(), all.end()));
    }
}

// Of the four checks, part 1 of 3 holds only position 1, so the listing's total is one. Part 0 of
// 2 holds positions 0 and 2, so the JSON output counts two checks and reports the other two as
// filtered out.
TEST(ShardRuns, ListingTotalsAndJsonCountOnlyThePart) {
    const RunResult pretty = run_with("diag_fellmoor", {"--list"}, shard_env("1", "3"));
    EXPECT_EQ(pretty.exit_code, 0);
    EXPECT_EQ(pretty.out, "public_constants_have_expected_values: test\n\n1 test, 0 benchmarks\n");

    const RunResult json =
        run_with("diag_fellmoor", {"-Z", "unstable-options", "--format", "json"},
                 {{"ALLOW_UNSTABLE", "1"}, {"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "2"}});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_NE(json.out.find("\"test_count\": 2"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"filtered_out\": 2"), std::string::npos) << json.out;
}

// The two variables as the program receives them and the message it must print. nullopt leaves a
// variable unset, while an empty string sets it to nothing.
struct MalformedCase {
    std::optional<std::string> index;
    std::optional<std::string> total;
    const char* message;
};

TEST(ShardRuns, MalformedVariablesStopBeforeAnythingIsListedOrRun) {
    // In the first row index 0 is not below a total of 0 either, yet the message names the total,
    // so the total is judged first. 18446744073709551616 is 2 to the 64th, one more than an
    // unsigned 64-bit number holds. The row with "+3" shows that the plus is accepted, since only
    // the index 9 is refused. With one variable unset, the message names the one that is set.
    const std::vector<MalformedCase> cases = {
        {"0", "0", "invalid value \"0\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", "000",
         "invalid value \"000\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", "two",
         "invalid value \"two\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", " 2", "invalid value \" 2\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", "-2", "invalid value \"-2\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", "", "invalid value \"\" for TEST_TOTAL_SHARDS: expected a positive whole number"},
        {"0", "18446744073709551616",
         "invalid value \"18446744073709551616\" for TEST_TOTAL_SHARDS: expected a positive whole "
         "number"},
        {"2", "2",
         "invalid value \"2\" for TEST_SHARD_INDEX: expected a whole number below "
         "TEST_TOTAL_SHARDS"},
        {"9", "+3",
         "invalid value \"9\" for TEST_SHARD_INDEX: expected a whole number below "
         "TEST_TOTAL_SHARDS"},
        {"-1", "2",
         "invalid value \"-1\" for TEST_SHARD_INDEX: expected a whole number below "
         "TEST_TOTAL_SHARDS"},
        {"+", "2",
         "invalid value \"+\" for TEST_SHARD_INDEX: expected a whole number below "
         "TEST_TOTAL_SHARDS"},
        {"", "2",
         "invalid value \"\" for TEST_SHARD_INDEX: expected a whole number below "
         "TEST_TOTAL_SHARDS"},
        {std::nullopt, "2",
         "invalid value \"2\" for TEST_TOTAL_SHARDS: expected TEST_SHARD_INDEX to be set with it"},
        {"0", std::nullopt,
         "invalid value \"0\" for TEST_SHARD_INDEX: expected TEST_TOTAL_SHARDS to be set with it"},
    };
    for (const auto& c : cases) {
        // Each case is tried as a run and as a listing, as both must refuse the variables before
        // printing anything.
        for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
            SCOPED_TRACE(std::string(c.message) + (args.empty() ? " (run)" : " (listing)"));
            const RunResult r =
                run_with("diag_fellmoor", args,
                         {{"TEST_SHARD_INDEX", c.index}, {"TEST_TOTAL_SHARDS", c.total}});
            EXPECT_EQ(r.exit_code, 101);
            EXPECT_EQ(r.out, "");
            // What stands in the parentheses after 'main', and the position within shard.cpp, are
            // left open, so edits to that source do not break the test.
            EXPECT_TRUE(r.err.starts_with("\nthread 'main' (")) << r.err;
            EXPECT_NE(r.err.find(std::string(") panicked at runner/src/cli/shard.cpp:")),
                      std::string::npos)
                << r.err;
            // The newlines on both sides make the message a complete line of its own, directly
            // after the location.
            EXPECT_NE(r.err.find(":\n" + std::string(c.message) + "\n"), std::string::npos)
                << r.err;
        }
    }
}

// Gives each test an empty directory and removes it afterwards. Tests in one process share the
// path, so they depend on that removal.
class StatusFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ =
            std::filesystem::temp_directory_path() / ("shard_status_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// Only a listing is asked for, so the file must appear even when no check runs, and it must be
// empty.
TEST_F(StatusFile, IsCreatedWhenMissing) {
    const auto path = dir_ / "created";
    const RunResult r = run_with("diag_fellmoor", {"--list"},
                                 {{"TEST_SHARD_INDEX", "0"},
                                  {"TEST_TOTAL_SHARDS", "2"},
                                  {"TEST_SHARD_STATUS_FILE", path.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(StatusFile, IsTouchedNotTruncatedWhenPresent) {
    const auto path = dir_ / "present";
    // The temporary stream is closed at the end of this statement. The text is therefore on file
    // before the times are set back, and no later write can move them forward again.
    std::ofstream(path) << "kept";
    // An hour ago, so that the touch is seen whatever the clock's resolution.
    const std::time_t past = std::time(nullptr) - 3600;
    // utimensat takes the access time first and the modification time second; only the second is
    // examined below.
    const struct timespec times[2] = {{past, 0}, {past, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // Does a real run with a name filter, where the test above only lists, and uses a single part
    // so that sharding takes nothing away.
    const RunResult r = run_with("diag_fellmoor", {"public_noise"},
                                 {{"TEST_SHARD_INDEX", "0"},
                                  {"TEST_TOTAL_SHARDS", "1"},
                                  {"TEST_SHARD_STATUS_FILE", path.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // An untouched file would still show exactly past, while a touched one shows about 3600
    // seconds more. The 60 second margin lies well clear of both.
    EXPECT_GT(st.st_mtim.tv_sec, past + 60);
    // The four bytes of "kept" are still there, so the file was not truncated when it was touched.
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST_F(StatusFile, ThatCannotBeTouchedStopsTheProgram) {
    // The parent directory is never created, so the file cannot be created either, and the
    // system's reason ends the expected message.
    const auto path = dir_ / "missing_directory" / "status";
    const RunResult r = run_with("diag_fellmoor", {},
                                 {{"TEST_SHARD_INDEX", "0"},
                                  {"TEST_TOTAL_SHARDS", "2"},
                                  {"TEST_SHARD_STATUS_FILE", path.string()}});
    EXPECT_EQ(r.exit_code, 101);
    // Nothing on standard output means the program stopped before it reported any check.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("invalid value \"" + path.string() +
                         "\" for TEST_SHARD_STATUS_FILE: expected a file this process can create "
                         "or update: No such file or directory\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace tarnwick::runner
