#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/check_table.hpp"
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
    // The log of --logfile, which no report file may overwrite.
    std::optional<std::string> log_path;
    // The program's checks: a check that a reused worker started ahead of its announcement, and
    // that was running when the process died, is named from its row.
    CheckTable table;
};

// One listener per file asked for. From the run's start on, each regular file holds a whole
// document with the results handled so far, and the final document replaces it when the run
// finishes; a stream (a device, a FIFO, a terminal) gets the final document once. A process
// that dies of a fault completes each file first: the checks then running fail with the fault
// as their reason. A file that cannot be written is named once in a warning on standard error
// and then left alone: it never stops the run, fails it, or changes what the other reports
// write. Two files that are one, or one that is the log, are named in one warning, and not
// written.
std::vector<std::unique_ptr<ReportFormat>> make_report_files(const ReportFiles& files,
                                                             const ReportOptions& options);

}  // namespace tarnwick::runner
