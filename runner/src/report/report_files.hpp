#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/report_format.hpp"

namespace tarnwick::runner {

// The report files a run writes beside the report on standard output.
struct ReportFiles {
    // A JUnit document for CI servers (XML_OUTPUT_FILE).
    std::optional<std::string> junit_path;
    // The run's events as JSON lines, one object per line as the JSON report writes them
    // (TARNWICK_JSON_FILE).
    std::optional<std::string> json_path;
    // The JUnit suite's name: the program's.
    std::string suite_name;
};

// One listener per file asked for. From the run's start on, each destination holds a whole
// document with every result handled so far, and the final document replaces it when the run
// finishes. A file that cannot be written is named once in a warning on standard error and then
// left alone: it never stops the run, fails it, or changes what the other reports write.
std::vector<std::unique_ptr<ReportFormat>> make_report_files(const ReportFiles& files,
                                                             const ReportOptions& options);

}  // namespace tarnwick::runner
