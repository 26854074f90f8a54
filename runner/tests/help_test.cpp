/*
 * Checks the help text at two levels. The real OPTION_TABLE is rendered and compared with a golden
 * file, then searched for chosen rows and paragraphs. Small hand-made tables go through rows_of,
 * which strips the frame so that padding, wrapping and line breaks can be compared byte for byte.
 * Both paths end in render_help, so a layout change shows up in the golden comparison and in the
 * test of the rule it touches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/help.hpp"
#include "cli/option_table.hpp"
#include "support/golden.hpp"

namespace tarnwick::runner {
namespace {

// Descriptions start after 24 bytes, on the row's first line as well as on continuation lines.
const std::string INDENT(24, ' ');

std::string help_for(std::string_view program = "diag_fellmoor") {
    return render_help(program, OPTION_TABLE);
}

// The option rows of a table: everything between "Options:\n" and the closing paragraphs.
std::string rows_of(const std::vector<OptionRow>& table) {
    const std::string text = render_help("p", table);
    const std::string start = "Usage: p [OPTIONS] [FILTERS...]\n\nOptions:\n";
    // These checks are EXPECT because ASSERT needs a function that returns void. If the closing
    // paragraph is not found, the substr below runs to the end of the text and the caller's
    // comparison fails too.
    EXPECT_EQ(text.substr(0, start.size()), start);
    const std::size_t end = text.find("\n\nThe FILTER string");
    EXPECT_NE(end, std::string::npos);
    // The last row ends in a newline and two empty lines follow, so the match begins at the second
    // newline and the row keeps its own.
    return text.substr(start.size(), end - start.size());
}

TEST(HelpText, MatchesTheReviewedText) {
    test_support::expect_golden("help.txt", help_for());
}

TEST(HelpText, RowsAreLaidOutInTwoColumns) {
    const std::string help = help_for();
    // A name brings a space after it that counts towards the head, while a value ends the head
    // without one. So "-Z unstable-options" takes 23 bytes and stays on its line,
    // "--include-ignored " takes 26 and breaks with the space still there, and the broken --color
    // row ends right at its value.
    const std::string rows[] = {
        "    -h, --help          Display this message\n",
        "        --include-ignored \n" + INDENT + "Run ignored and not ignored tests\n",
        "        --logfile PATH  Write logs to the specified file (deprecated)\n",
        "    -Z unstable-options Enable nightly-only flags:\n" + INDENT +
            "unstable-options = Allow use of experimental features\n",
        "        --no-capture    don't capture stdout/stderr of each task, allow\n" + INDENT +
            "printing directly\n",
        "        --color auto|always|never\n" + INDENT + "Configure coloring of output:\n" +
            INDENT + "auto = colorize if stdout is a tty and tests are run\n" + INDENT +
            "on serially (default);\n" + INDENT + "always = always colorize output;\n" + INDENT +
            "never = never colorize output;\n",
        "    -q, --quiet         Display one character per test instead of one line.\n" + INDENT +
            "Alias to --format=terse\n",
        "        --test-threads n_threads\n" + INDENT +
            "Number of threads used for running tests in parallel\n",
    };
    for (const std::string& row : rows) {
        // The leading newline ties the row to the start of a line, so its indentation is compared
        // in full.
        EXPECT_NE(help.find("\n" + row), std::string::npos) << "missing row:\n" << row;
    }
}

TEST(HelpText, FramesTheRowsWithUsageAndClosingParagraphs) {
    const std::string help = help_for("./diag_fellmoor");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(help.rfind("Usage: ./diag_fellmoor [OPTIONS] [FILTERS...]\n\nOptions:\n    ", 0), 0u);
    EXPECT_EQ(help_for("/opt/x/diag_fellmoor").rfind("Usage: /opt/x/diag_fellmoor [OPTIONS]", 0),
              0u);
    // The last listed row, two empty lines, then the paragraphs.
    EXPECT_NE(
        help.find(
            "seed the random number\n" + INDENT +
            "generator with SEED\n\n\nThe FILTER string is tested against the name of all tests, "
            "and only those\ntests whose"),
        std::string::npos);
    EXPECT_NE(help.find("--shuffle-seed to run the tests in the same order again. Note that\n"),
              std::string::npos);
    EXPECT_NE(help.find("Logging is not captured by default.\n\nTest Attributes:\n\n    `"),
              std::string::npos);
    EXPECT_NE(help.find("Running with --ignored or --include-ignored will run"), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
    // Together with the check above, this means the text ends in exactly one newline.
    EXPECT_NE(help.substr(help.size() - 2), "\n\n");
}

TEST(HelpText, HidesUnlistedRowsAndDropsEmptySummaryLines) {
    const std::string help = help_for();
    EXPECT_EQ(help.find("--nocapture"), std::string::npos);
    EXPECT_NE(help.find("--no-capture"), std::string::npos);
    // The empty lines of the timing summaries vanish: no description line is blank.
    EXPECT_EQ(help.find(INDENT + "\n"), std::string::npos);
    EXPECT_NE(
        help.find("Show execution time of each test.\n" + INDENT +
                  "Threshold values for colorized output can be\n" + INDENT + "configured via\n" +
                  INDENT + "`TEST_TIME_UNIT`, `TEST_TIME_INTEGRATION` and\n"),
        std::string::npos);
}

TEST(HelpText, WrapsSummariesGreedilyAtFiftyFourBytes) {
    // Rows only view their texts, so the texts live here.
    const std::string w54 = std::string(49, 'a') + " bbbb";  // exactly 54 bytes
    // One byte more than fits: the 49 letters stay and "bbbbc" moves down whole.
    const std::string w55 = w54 + "c";
    const std::string long_word(60, 'x');
    // A word of 60 bytes is wider than the column; it gets a line to itself and is not split.
    const std::string with_long_word = "before " + long_word + " after";
    using enum OptionArity;
    const std::vector<OptionRow> table = {
        {"", "fits", "", Flag, true, false, w54},
        {"", "spills", "", Flag, true, false, w55},
        {"", "long", "", Flag, true, false, with_long_word},
        {"", "lines", "V", Single, true, false, "  one\r\n\r\n   two    three\r\n\n  "},
        {"", "hidden", "", Flag, false, false, "never shown"},
        {"", "empty", "", Flag, true, false, ""},
    };
    // No row here has a short form, so long names start after 4 spaces; in the next test, where
    // some rows have one, they start after 8. An empty summary still gets its head padded to 24
    // bytes.
    EXPECT_EQ(rows_of(table), "    --fits              " + w54 + "\n" + "    --spills            " +
                                  std::string(49, 'a') + "\n" + INDENT + "bbbbc\n" +
                                  "    --long              before\n" + INDENT + long_word + "\n" +
                                  INDENT + "after\n" + "    --lines V           one\n" + INDENT +
                                  "two three\n" + "    --empty             \n");
}

TEST(HelpText, HeadsArePaddedToTheDescriptionColumnOrBreakTheLine) {
    using enum OptionArity;
    // The boundary lies between 23 and 24 bytes: 8 spaces, "--twenty-three" and its space make 23
    // and leave room for one more space, while "--twenty-four-b" makes 24 and pushes the
    // description down. Width is counted in bytes, so the two-byte letter gets one space less than
    // "x".
    const std::vector<OptionRow> table = {
        {"x", "", "", Flag, true, false, "short only"},
        {"y", "", "N", Single, true, false, "short with a value"},
        {"", "long", "", Flag, true, false, "long only"},
        {"", "twenty-three", "", Flag, true, false, "head of 23 bytes"},
        {"", "twenty-four-b", "", Flag, true, false, "head of 24 bytes"},
        {"z", "zed", "", Flag, true, false, "both"},
        {"\xC3\xA9", "", "", Flag, true, false, "non-ASCII short form"},
    };
    EXPECT_EQ(rows_of(table),
              "    -x                  short only\n"
              "    -y N                short with a value\n"
              "        --long          long only\n"
              "        --twenty-three  head of 23 bytes\n"
              "        --twenty-four-b \n" +
                  INDENT + "head of 24 bytes\n" +
                  "    -z, --zed           both\n"
                  "    -\xC3\xA9                 non-ASCII short form\n");
}

}  // namespace
}  // namespace tarnwick::runner
