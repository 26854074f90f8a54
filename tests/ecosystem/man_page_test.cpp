// The manual page renders without a formatter warning and documents exactly the options of the
// program's help text, each with the help's own summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden.hpp"
#include "support/spawn.hpp"

namespace {

using test_support::program_path;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;

constexpr std::string_view GROFF = GROFF_PATH;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) {
                lines.push_back(text.substr(start));
            }
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Typographic hyphens and minus signs read as the ASCII hyphen the help text uses; anything else
// a formatter changes (quotes, for instance) counts as a different word.
std::string plain_hyphens(std::string text) {
    for (const std::string_view dash : {"\u2010", "\u2212"}) {
        for (auto at = text.find(dash); at != std::string::npos; at = text.find(dash, at)) {
            text.replace(at, dash.size(), "-");
        }
    }
    return text;
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

struct HelpRow {
    std::string head;  // "-h, --help", "--logfile PATH"
    std::vector<std::string> summary;
};

// The option rows of the help text: a head in the first 24 columns (or alone on its line when
// longer) and the summary in the columns after it, continued on lines indented by 24 blanks.
std::vector<HelpRow> help_rows(const std::string& help) {
    constexpr std::size_t SUMMARY_COLUMN = 24;
    const std::string continuation(SUMMARY_COLUMN, ' ');
    std::vector<HelpRow> rows;
    bool in_options = false;
    for (const auto& line : lines_of(help)) {
        if (!in_options) {
            in_options = line == "Options:";
            continue;
        }
        if (line.empty()) {
            break;
        }
        if (line.starts_with(continuation)) {
            EXPECT_FALSE(rows.empty()) << line;
            if (!rows.empty()) {
                for (auto& w : words_of(line)) {
                    rows.back().summary.push_back(std::move(w));
                }
            }
            continue;
        }
        HelpRow row;
        const bool head_fits = line.size() > SUMMARY_COLUMN && line[SUMMARY_COLUMN - 1] == ' ';
        row.head = join(words_of(head_fits ? line.substr(0, SUMMARY_COLUMN) : line));
        if (head_fits) {
            row.summary = words_of(line.substr(SUMMARY_COLUMN));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string help_text() {
    const RunResult help = run_program(program_path("diag_fellmoor"), {"--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    return help.out;
}

RunResult groff(std::vector<std::string> options) {
    std::vector<std::string> args = {"-man", "-Tutf8", "-ww"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(MAN_PAGE_PATH);
    return run_program(std::string(GROFF), args);
}

// The words of the rendered OPTIONS section, without hyphenation, bold or underlining.
std::vector<std::string> rendered_option_words() {
    const RunResult page = groff({"-rHY=0", "-P-cbou"});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    std::string section;
    bool in_options = false;
    for (const auto& line : lines_of(plain_hyphens(page.out))) {
        const bool heading = !line.empty() && line.front() != ' ';
        if (heading && in_options) {
            break;
        }
        if (heading) {
            in_options = line == "OPTIONS";
        } else if (in_options) {
            section += line + "\n";
        }
    }
    return words_of(section);
}

bool contains_run(const std::vector<std::string>& text, const std::vector<std::string>& run) {
    return std::search(text.begin(), text.end(), run.begin(), run.end()) != text.end();
}

// The tag of each entry of the page's OPTIONS section, from the source: the line after .TP is a
// font macro whose arguments join without blanks, as "-h" ", " "--help" does.
std::set<std::string> option_tags_in_source() {
    std::set<std::string> tags;
    bool in_options = false;
    bool after_tp = false;
    for (const auto& line : lines_of(read_file(MAN_PAGE_PATH))) {
        if (line.starts_with(".SH")) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (after_tp) {
            std::string tag;
            bool quoted = false;
            const std::size_t macro_end = line.find(' ');
            for (std::size_t i = macro_end == std::string::npos ? line.size() : macro_end + 1;
                 i < line.size(); ++i) {
                if (line[i] == '"') {
                    quoted = !quoted;
                } else if (line.compare(i, 2, "\\-") == 0) {
                    tag += '-';
                    ++i;
                } else if (line[i] != ' ' || quoted) {
                    tag += line[i];
                }
            }
            tags.insert(tag);
        }
        after_tp = line == ".TP";
    }
    return tags;
}

TEST(ManPage, RendersWithoutFormatterWarnings) {
    if (GROFF.empty()) {
        GTEST_SKIP() << "groff was not found when the build was configured";
    }
    const RunResult page = groff({});
    EXPECT_EQ(page.exit_code, 0);
    EXPECT_EQ(page.err, "");
    EXPECT_NE(page.out.find("Display this message"), std::string::npos);
}

TEST(ManPage, DocumentsEveryHelpOptionWithItsSummary) {
    if (GROFF.empty()) {
        GTEST_SKIP() << "groff was not found when the build was configured";
    }
    const auto rows = help_rows(help_text());
    // The listed rows of the option table; the hidden synonym is not among them.
    ASSERT_EQ(rows.size(), 23u);
    const auto page = rendered_option_words();
    for (const auto& row : rows) {
        ASSERT_FALSE(row.summary.empty()) << row.head;
        std::vector<std::string> entry = words_of(row.head);
        entry.insert(entry.end(), row.summary.begin(), row.summary.end());
        EXPECT_TRUE(contains_run(page, entry))
            << "the page has no entry reading\n  " << join(entry);
    }
}

TEST(ManPage, DocumentsNoOptionTheHelpLacks) {
    std::set<std::string> heads;
    for (const auto& row : help_rows(help_text())) {
        heads.insert(row.head);
    }
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(option_tags_in_source(), heads);
}

}  // namespace
