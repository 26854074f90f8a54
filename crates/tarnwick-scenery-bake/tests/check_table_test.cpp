/*
 * Holds the table of checks against the source file the checks are written in. Names, positions
 * and flags are compared with fixed expectations, the bodies are run, and the source is then read
 * as text to confirm that the recorded lines and columns point at the right words. Moving a check
 * or an assertion in that source means updating the numbers here too.
 */
#include "check_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Serves both as the expected `source_path` of each row and as the path under `CHECKS_SOURCE_ROOT`
// to open, so it stays relative.
constexpr std::string_view CHECKS_FILE = "crates/tarnwick-scenery-bake/tests/diag_fellmoor.cpp";

TEST(CheckTable, RowsInAscendingNameOrderAtTheirNames) {
    const struct {
        std::string_view name;
        std::uint64_t line, start_col, end_col, name_length;
    } expected[] = {
        {"generated_scenery_identity_stable_id_is_canonical_and_unique", 55, 4, 64, 60},
        {"public_constants_have_expected_values", 19, 4, 41, 37},
        {"public_noise_helpers_callable", 82, 4, 33, 29},
        {"public_types_construct_and_compare", 27, 4, 38, 34},
    };
    // Must stop the test on failure, because the loop uses the table's index to read `expected`,
    // which has four entries.
    ASSERT_EQ(CHECK_TABLE.size(), 4u);
    for (std::size_t i = 0; i < CHECK_TABLE.size(); ++i) {
        const tarnwick::runner::CheckDescriptor& row = *CHECK_TABLE[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.name, expected[i].name);
        EXPECT_EQ(row.start_line, expected[i].line);
        EXPECT_EQ(row.end_line, expected[i].line);
        EXPECT_EQ(row.start_col, expected[i].start_col);
        EXPECT_EQ(row.end_col, expected[i].end_col);
        EXPECT_EQ(row.end_col - row.start_col, expected[i].name_length);
        EXPECT_EQ(row.end_col - row.start_col, row.name.size());
        if (i > 0) {
            // Strictly less, so a duplicate name fails as well as a misplaced one.
            EXPECT_LT(CHECK_TABLE[i - 1]->name, row.name);
        }
    }
}

TEST(CheckTable, EveryRowIsAPlainIntegrationCheck) {
    for (const tarnwick::runner::CheckDescriptor* row : CHECK_TABLE) {
        SCOPED_TRACE(row->name);
        EXPECT_EQ(row->report_only.name_padding, tarnwick::runner::NamePadding::NoPadding);
        EXPECT_FALSE(row->ignore);
        EXPECT_FALSE(row->ignore_message.has_value());
        EXPECT_EQ(row->source_path, CHECKS_FILE);
        EXPECT_EQ(row->expected_failure.kind, tarnwick::runner::ExpectedFailure::NotExpected);
        EXPECT_FALSE(row->report_only.build_failure_expected);
        EXPECT_FALSE(row->report_only.build_only);
        EXPECT_EQ(row->kind, tarnwick::runner::CheckKind::Integration);
        EXPECT_EQ(tarnwick::runner::mode_text(*row), "");
        EXPECT_FALSE(row->is_benchmark());
        ASSERT_NE(row->body, nullptr);
    }
}

// With a sound scenery core every check returns, and its body reports success.
TEST(CheckTable, BodiesReturnSuccessOnASoundCore) {
    // Calls each body directly; an empty optional means success. A reported failure does not keep
    // the later bodies from running.
    for (const tarnwick::runner::CheckDescriptor* row : CHECK_TABLE) {
        EXPECT_EQ(row->body(), std::nullopt) << row->name;
    }
}

// The line at index i is line i + 1 of the file. A file that cannot be opened yields an empty
// vector, which the caller must check for.
std::vector<std::string> checks_source_lines() {
    std::ifstream in(std::string(CHECKS_SOURCE_ROOT "/") + std::string(CHECKS_FILE));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Text at a 1-based line and column, or empty when the file is shorter.
std::string_view at(const std::vector<std::string>& lines, std::size_t line, std::size_t col) {
    // Rejecting zero keeps the subtractions below from wrapping around. The returned view points
    // into `lines` and must not outlive it.
    if (line == 0 || line > lines.size() || col == 0 || col > lines[line - 1].size()) {
        return {};
    }
    return std::string_view(lines[line - 1]).substr(col - 1);
}

// The rows point at the names in the file, and the assertions stand where failure notices will
// say they do: the positions below are the ones the checks are documented with.
TEST(CheckTable, PositionsMatchTheChecksSource) {
    const std::vector<std::string> lines = checks_source_lines();
    ASSERT_FALSE(lines.empty());
    for (const tarnwick::runner::CheckDescriptor* row : CHECK_TABLE) {
        const std::string_view text = at(lines, row->start_line, row->start_col);
        // The appended parentheses stop a longer name that merely begins with the row's name from
        // matching.
        EXPECT_TRUE(text.starts_with(std::string(row->name) + "()"))
            << row->name << " at " << row->start_line << ":" << row->start_col << " reads " << text;
    }

    // Each entry is expected at column 5, the first column after a four-space indent.
    const struct {
        std::size_t line;
        std::string_view assertion;
    } assertions[] = {
        {20, "TARNWICK_ASSERT_EQ("}, {21, "TARNWICK_ASSERT_EQ("}, {22, "TARNWICK_ASSERT_EQ("},
        {23, "TARNWICK_ASSERT_EQ("}, {44, "TARNWICK_ASSERT_EQ("}, {47, "TARNWICK_ASSERT("},
        {51, "TARNWICK_ASSERT_EQ("}, {64, "TARNWICK_ASSERT_EQ("}, {73, "TARNWICK_ASSERT_NE("},
        {76, "TARNWICK_ASSERT("},    {77, "TARNWICK_ASSERT("},    {78, "TARNWICK_ASSERT("},
        {84, "TARNWICK_ASSERT_EQ("}, {87, "TARNWICK_ASSERT("},
    };
    for (const auto& a : assertions) {
        EXPECT_TRUE(at(lines, a.line, 5).starts_with(a.assertion))
            << "line " << a.line << " reads " << at(lines, a.line, 1);
    }
    // And there are no others.
    std::size_t count = 0;
    for (const std::string& line : lines) {
        // Counts lines rather than occurrences, and the shared prefix covers the `_EQ` and `_NE`
        // forms. A comment mentioning the macro would count too.
        if (line.find("TARNWICK_ASSERT") != std::string::npos) {
            ++count;
        }
    }
    EXPECT_EQ(count, std::size(assertions));
}

}  // namespace
