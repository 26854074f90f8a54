/*
 * Builds the help text as one string and writes it to standard output. render_help goes over the
 * option table twice: first to learn whether a listed row has a short form, then to lay out each
 * listed row with render_row. That function fills the left column and takes the right one from
 * wrap_summary, which splits a summary at its line breaks and has wrap_line fill each piece
 * separately. The helpers share no state; they append to strings and vectors their callers own.
 */
#include "cli/help.hpp"

#include <unistd.h>

#include <vector>

#include "base/text.hpp"

namespace tarnwick::runner {

namespace {

// Descriptions start in this column and are wrapped to this many bytes, so that the help reads
// on an 80-column terminal.
constexpr std::size_t DESCRIPTION_COLUMN = 24;
// With the 24 columns before it, a full line ends at column 78.
constexpr std::size_t DESCRIPTION_WIDTH = 54;

// Appended as it stands, without passing through wrap_line, so the line breaks written here are
// the ones shown.
constexpr std::string_view CLOSING_PARAGRAPHS =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n";

// The fields of a check table row that declare what kind of check it is.
constexpr std::string_view TEST_ATTRIBUTES =
    "Test Attributes:\n"
    "\n"
    "    `.body`             - The check itself: a function that takes no arguments\n"
    "                          and returns nothing, or a failure text of its own.\n"
    "    `.bench`            - A benchmark instead of a check: a function that takes\n"
    "                          one argument, the runner's Bencher.\n"
    "    `.expected_failure` - The check passes only if it fails (a failed assertion\n"
    "                          or a returned failure text). With ExpectedWithMessage\n"
    "                          a text is given, which the failure message must\n"
    "                          contain.\n"
    "    `.ignore`           - When true, the check is left out of normal runs.\n"
    "                          Running with --ignored or --include-ignored will run\n"
    "                          it anyway.\n";

// Packs the words of one summary line greedily into output lines of at most the description
// width; a word wider than that stands alone.
void wrap_line(std::string_view line, std::vector<std::string>& out) {
    std::string current;
    std::size_t i = 0;
    while (i < line.size()) {
        // Runs of blanks are dropped here, so the indentation and aligned equals signs in a table
        // summary do not reach the output.
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) {
            ++i;
        }
        const std::string_view word = line.substr(start, i - start);
        // Empty only when the line ended in blanks, or held nothing else.
        if (word.empty()) {
            break;
        }
        // The 1 is the joining space. In the color summary, "auto = colorize ... are run" takes 52
        // bytes; adding "on" would make 55, so "on" starts the next line.
        if (current.empty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= DESCRIPTION_WIDTH) {
            current += ' ';
            current += word;
        } else {
            out.push_back(std::move(current));
            current = word;
        }
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
}

// A line break in the summary always starts a new output line, while a blank line yields none,
// because wrap_line finds no word in it.
std::vector<std::string> wrap_summary(std::string_view summary) {
    std::vector<std::string> out;
    summary = trim_blanks(summary);
    while (!summary.empty()) {
        const std::size_t end = summary.find('\n');
        wrap_line(summary.substr(0, end), out);
        if (end == std::string_view::npos) {
            break;
        }
        summary.remove_prefix(end + 1);
    }
    return out;
}

void render_row(const OptionRow& row, bool any_short, std::string& out) {
    std::string head = "    ";
    if (!row.short_form.empty()) {
        head += '-';
        head += row.short_form;
        // Z has no long form, so its value hint follows after one space: "    -Z unstable-options"
        // is 23 bytes and still fits the column.
        head += row.long_form.empty() ? " " : ", ";
    } else if (any_short) {
        // As wide as "-h, ", so that long forms line up.
        head += "    ";
    }
    if (!row.long_form.empty()) {
        head += "--";
        head += row.long_form;
        head += ' ';
    }
    if (row.takes_value()) {
        head += row.value_hint;
    }
    const std::string indent(DESCRIPTION_COLUMN, ' ');
    // Strictly less, so at least one space precedes the description. "--help" with its short form
    // takes 15 bytes and gets 9 spaces; "--force-run-in-process" takes 31, so its description
    // moves to the next line.
    if (head.size() < DESCRIPTION_COLUMN) {
        head.append(DESCRIPTION_COLUMN - head.size(), ' ');
    } else {
        head += '\n';
        head += indent;
    }
    out += head;
    bool first = true;
    for (const std::string& line : wrap_summary(row.summary)) {
        if (!first) {
            out += '\n';
            out += indent;
        }
        out += line;
        first = false;
    }
}

}  // namespace

std::string render_help(std::string_view program, std::span<const OptionRow> table) {
    bool any_short = false;
    // Needed before the first row is laid out; unlisted rows must not widen the column.
    for (const OptionRow& row : table) {
        any_short = any_short || (row.listed && !row.short_form.empty());
    }
    std::string out = "Usage: ";
    out += program;
    out += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionRow& row : table) {
        if (row.listed) {
            render_row(row, any_short, out);
            out += '\n';
        }
    }
    out += "\n\n";
    out += CLOSING_PARAGRAPHS;
    out += '\n';
    out += TEST_ATTRIBUTES;
    return out;
}

MaybeIoError print_help(std::string_view program) {
    return write_all(STDOUT_FILENO, render_help(program, OPTION_TABLE));
}

}  // namespace tarnwick::runner
