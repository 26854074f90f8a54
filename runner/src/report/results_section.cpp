/*
 * Writes the closing parts of the line reports: titled sections of captured output, and the final
 * result line. The result line uses the section writer itself when there are flaky checks. Both
 * stop at the first write that fails and return its error, leaving what was already written in
 * place.
 */
#include "report/results_section.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"
#include "model/timing.hpp"

namespace tarnwick::runner {

MaybeIoError write_results_section(OutputChannel& out, std::string_view title,
                                   const ResultEntries& entries) {
    const std::string heading = "\n" + std::string(title) + ":\n";
    if (auto err = write_plain(out, heading)) {
        return err;
    }
    // Views of the names the entries refer to, so sorting them later moves no text. The output
    // blocks keep the order of the entries; only the list of names is sorted.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    // The blocks go out in one write, except that a large output goes out from where it lies:
    // it can be megabytes, and a copy would double what the report holds at its end.
    constexpr std::size_t LARGE_OUTPUT = std::size_t{64} * 1024;
    std::string blocks;
    bool any_block = false;
    for (const auto& [check, output] : entries) {
        names.push_back(check.name);
        if (output.empty()) {
            continue;
        }
        // One blank line parts the heading from the first block, and is left out when no check
        // printed anything. It may be written directly because `blocks` is still empty at this
        // point.
        if (!any_block) {
            any_block = true;
            if (auto err = write_plain(out, "\n")) {
                return err;
            }
        }
        blocks += "---- ";
        blocks += check.name;
        blocks += " stdout ----\n";
        // The title lines gathered so far must go out before the output itself, or they would land
        // after it. Output of 65536 bytes or more that is not valid UTF-8 still takes the copying
        // branch, since it has to be converted.
        if (output.size() >= LARGE_OUTPUT && is_valid_utf8(output)) {
            if (auto err = write_plain(out, blocks)) {
                return err;
            }
            if (auto err = write_plain(out, output)) {
                return err;
            }
            blocks.clear();
        } else {
            append_utf8_lossy(blocks, output);
        }
        // After a large output this newline is the first byte of the next batch, which is why the
        // batch is cleared before it.
        blocks += "\n";
    }
    if (!blocks.empty()) {
        if (auto err = write_plain(out, blocks)) {
            return err;
        }
    }
    if (auto err = write_plain(out, heading)) {
        return err;
    }
    std::stable_sort(names.begin(), names.end());
    for (const std::string_view name : names) {
        if (auto err = write_plain(out, "    " + std::string(name) + "\n")) {
            return err;
        }
    }
    return std::nullopt;
}

MaybeIoError write_summary_line(OutputChannel& out, bool color, const RunSummary& summary) {
    const bool success = summary.failed_count == 0;
    if (!summary.flaky_checks.empty()) {
        if (auto err = write_results_section(out, "flaky", summary.flaky_checks)) {
            return err;
        }
    }
    // Without colour the line goes out in one write, as a check's line does: the same bytes.
    std::string line = "\ntest result: ";
    const std::string_view word = success ? "ok" : "FAILED";
    // The coloured word needs a write of its own, so the text before it goes out first and `line`
    // starts afresh with what follows the word.
    if (color) {
        if (auto err = write_plain(out, line)) {
            return err;
        }
        if (auto err = write_colored(out, color, word, success ? COLOR_GREEN : COLOR_RED)) {
            return err;
        }
        line.clear();
    } else {
        line += word;
    }
    // With 3 passed and 1 failed this gives "test result: FAILED. 3 passed; 1 failed; 0 ignored; 0
    // measured; 0 filtered out", then the optional parts.
    line += ". " + std::to_string(summary.passed_count) + " passed; " +
            std::to_string(summary.failed_count) + " failed; " +
            std::to_string(summary.ignored_count) + " ignored; " +
            std::to_string(summary.measured_count) + " measured; " +
            std::to_string(summary.filtered_out_count) + " filtered out";
    if (summary.flaky_count > 0) {
        line += "; " + std::to_string(summary.flaky_count) + " flaky";
    }
    if (summary.run_duration) {
        line += "; finished in " + format_run_time(*summary.run_duration);
    }
    line += "\n\n";
    return write_plain(out, line);
}

}  // namespace tarnwick::runner
