/*
 * Runs list_checks_to over a fixed table of three tests and one benchmark and compares what it
 * writes with the text expected for the report kind. The output goes to a RecordingChannel, which
 * keeps the text and can be set to fail at a given write. Tests that expect success go through
 * listing(), which also requires that nothing is left unflushed; tests about errors call
 * list_checks_to directly, to look at the error and at what got out before it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report_channel.hpp"
#include "run/list_checks.hpp"
#include "support/golden.hpp"

namespace tarnwick::runner {
namespace {

using report_test::RecordingChannel;

CheckOutcome no_op() {
    return std::nullopt;
}
void no_op_bench(Bencher&) {}

// The names are not in alphabetical order (delta comes after gamma_bench), so a listing that
// sorted them would not pass for one in table order. The rows share one kind, so gamma_bench is
// told apart as a benchmark by having a bench function and no body.
std::vector<CheckDescriptor> table() {
    std::vector<CheckDescriptor> rows(4);
    rows[0].name = "alpha";
    rows[0].body = no_op;
    rows[1].name = "beta_off";
    rows[1].body = no_op;
    rows[1].ignore = true;
    rows[1].ignore_message = "later";
    rows[2].name = "gamma_bench";
    rows[2].bench = no_op_bench;
    rows[3].name = "delta";
    rows[3].body = no_op;
    for (auto& row : rows) {
        row.kind = CheckKind::Integration;
        row.source_path = "t.cpp";
    }
    return rows;
}

std::string listing(const RunSettings& settings) {
    RecordingChannel out;
    const std::vector<CheckDescriptor> rows = table();
    // A set MaybeIoError means failure, so false is success here. EXPECT is needed because gtest's
    // ASSERT macros only work in functions that return void.
    EXPECT_FALSE(list_checks_to(out, settings, table_of(rows)));
    EXPECT_FALSE(out.unflushed);
    return out.text;
}

RunSettings with_kind(ReportKind kind) {
    RunSettings s;
    s.report_kind = kind;
    return s;
}

TEST(Listing, EachReportKindListsTheSelectedChecksInTableOrder) {
    const std::string lines = "alpha: test\nbeta_off: test\ngamma_bench: benchmark\ndelta: test\n";
    // The ignored beta_off is among the 3 tests. The leading newline makes the blank line between
    // the checks and the totals.
    const std::string totals = "\n3 tests, 1 benchmark\n";
    EXPECT_EQ(listing(with_kind(ReportKind::Pretty)), lines + totals);
    EXPECT_EQ(listing(with_kind(ReportKind::Junit)), lines + totals);
    EXPECT_EQ(listing(with_kind(ReportKind::Terse)), lines);

    const std::string json = listing(with_kind(ReportKind::Json));
    // Takes the first line with its newline. With no newline at all, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(json.substr(0, json.find('\n') + 1),
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
    EXPECT_NE(json.find("{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": "
                        "\"gamma_bench\", \"ignore\": false,"),
              std::string::npos);
    EXPECT_NE(json.find("\"name\": \"beta_off\", \"ignore\": true, \"ignore_message\": \"later\""),
              std::string::npos);
    // The last "{ " starts the closing record. Its total is 3 + 1 = 4; the ignored check is
    // already part of the 3 and is not added again.
    EXPECT_EQ(json.substr(json.rfind("{ ")),
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, \"benchmarks\": 1, "
              "\"total\": 4, \"ignored\": 1 }\n");
}

TEST(Listing, SelectionAppliesButRunSettingsDoNot) {
    RunSettings one;
    one.name_filters = {"alp"};
    one.shuffled_order = true;
    one.order_seed = 5;
    one.color_mode = ColorMode::Always;
    one.worker_threads = 3;
    EXPECT_EQ(listing(one), "alpha: test\n\n1 test, 0 benchmarks\n");

    RunSettings none;
    none.name_filters = {"no such check"};
    // With nothing selected the totals stand alone, without the blank line that otherwise
    // separates them from the checks.
    EXPECT_EQ(listing(none), "0 tests, 0 benchmarks\n");

    // Selecting only ignored checks clears their flag, so none counts as ignored.
    RunSettings only_ignored = with_kind(ReportKind::Json);
    only_ignored.ignored_selection = IgnoredSelection::Only;
    const std::string json = listing(only_ignored);
    EXPECT_NE(json.find("\"name\": \"beta_off\", \"ignore\": false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"tests\": 1, \"benchmarks\": 0, \"total\": 1, \"ignored\": 0 }"),
              std::string::npos)
        << json;
}

TEST(Listing, LogFileHoldsOneLinePerListedCheck) {
    const std::string path = ::testing::TempDir() + "report_listing.log";
    {
        std::FILE* stale = std::fopen(path.c_str(), "w");
        ASSERT_NE(stale, nullptr);
        // Left in place, this line would precede the records if the log were opened for appending,
        // and the exact comparison below would fail.
        std::fputs("stale content that must be truncated away\n", stale);
        std::fclose(stale);
    }
    RunSettings settings = with_kind(ReportKind::Terse);
    settings.log_path = path;
    settings.skip_filters = {"delta"};
    EXPECT_EQ(listing(settings), "alpha: test\nbeta_off: test\ngamma_bench: benchmark\n");
    EXPECT_EQ(test_support::read_file(path), "test alpha\ntest beta_off\nbenchmark gamma_bench\n");
    std::remove(path.c_str());
}

// A listed check reaches standard output before the log, so a write error on standard output
// leaves that check out of the log too.
TEST(Listing, LogFileFollowsStandardOutputAndStopsWithIt) {
    const std::string path = ::testing::TempDir() + "report_listing_stopped.log";
    RecordingChannel out;
    // Writes count from zero: write 0 delivers alpha's line and write 1, for beta_off, fails.
    out.fail_from_write = 1;
    RunSettings settings = with_kind(ReportKind::Terse);
    settings.log_path = path;
    const std::vector<CheckDescriptor> rows = table();
    ASSERT_TRUE(list_checks_to(out, settings, table_of(rows)));
    EXPECT_EQ(out.text, "alpha: test\n");
    EXPECT_EQ(test_support::read_file(path), "test alpha\n");
    std::remove(path.c_str());
}

TEST(Listing, UncreatableLogFileFailsBeforeAnythingIsListed) {
    RecordingChannel out;
    RunSettings settings;
    settings.log_path = ::testing::TempDir() + "no/such/dir/listing.log";
    const std::vector<CheckDescriptor> rows = table();
    const MaybeIoError err = list_checks_to(out, settings, table_of(rows));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind(), IoErrorKind::NotFound);
    EXPECT_EQ(err->render(), IoError::from_errno(ENOENT).render());
    // Empty output shows that the log is opened before the first write.
    EXPECT_EQ(out.text, "");
}

TEST(Listing, WriteErrorEndsTheListing) {
    RecordingChannel out;
    out.fail_from_write = 1;
    const std::vector<CheckDescriptor> rows = table();
    const MaybeIoError err = list_checks_to(out, RunSettings{}, table_of(rows));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->raw_os_error(), EPIPE);
    // Neither the later checks nor the totals are attempted once a write has failed.
    EXPECT_EQ(out.text, "alpha: test\n");
}

}  // namespace
}  // namespace tarnwick::runner
