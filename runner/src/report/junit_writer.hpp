#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/result.hpp"
#include "model/timing.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// The JUnit documents of a run, written by the one writer below.
enum class JunitDocument {
    // On standard output (--format junit): what a terminal run shows, in the order its readers
    // expect. Ignored checks only count; a failure carries its message, not its notice.
    Report,
    // The file for CI servers: every selected check has an element (ignored ones skipped, with
    // their reason), a failure carries its reason and its notice, earlier failed runs have
    // elements of their own, and a child process's standard error is apart from its output.
    File,
};

// A check's name split as JUnit readers group checks: a class and a case within it, by its kind.
struct CaseNames {
    std::string class_name;
    std::string case_name;
};
CaseNames case_names(const CheckDescriptor& check);
// The same split as views into the name (or fixed words), for a fault handler, which may not
// allocate.
struct CaseNameViews {
    std::string_view class_name;
    std::string_view case_name;
};
CaseNameViews case_name_views(std::string_view name, CheckKind kind) noexcept;

// Any text as the value of an attribute, safe for XML 1.0 whatever bytes it holds.
std::string junit_attribute(std::string_view value);

// A benchmark's median nanoseconds per iteration as seconds; "0" when there is no such figure.
std::string bench_seconds(double median_nanos);

// One check's testcase element as `document` has it, appended to `out` (a string, or a
// PieceWriter that writes as it goes: a check's output can be megabytes) from the fields of its
// record; the report document has none for an ignored check. `time` is what the element says the
// check took; `show_output` whether a passed check's output is shown too.
template <class Out>
void append_testcase(Out& out, JunitDocument document, const CompletedCheck& done, Duration time,
                     bool show_output);

// The tallies a suite's start tag carries.
struct SuiteCounts {
    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;
};

// The report document's suite start tag.
std::string report_suite_start(const SuiteCounts& counts);

// The file's suite start tag, which a fault handler also writes, without allocating: `Out` is a
// string or the file's last words (`add`, `add_decimal`), and `add_time` writes the time value.
// `name` and `host` are attribute values already, `timestamp` the UTC time of the run's start.
struct FileSuite {
    std::string name;
    std::string timestamp;
    std::string host;
};
template <class Out, class AddTime>
void append_file_suite_start(Out& out, const FileSuite& suite, const SuiteCounts& counts,
                             AddTime add_time) {
    out.add("<testsuite name=\"");
    out.add(suite.name);
    out.add("\" tests=\"");
    out.add_decimal(counts.tests);
    out.add("\" failures=\"");
    out.add_decimal(counts.failures);
    out.add("\" errors=\"0\" skipped=\"");
    out.add_decimal(counts.skipped);
    out.add("\" time=\"");
    add_time(out);
    out.add("\" timestamp=\"");
    out.add(suite.timestamp);
    out.add("\" hostname=\"");
    out.add(suite.host);
    out.add("\">");
}

// A string as the `Out` of append_file_suite_start.
struct StringWords {
    std::string& text;
    void add(std::string_view bytes) { text += bytes; }
    void add_decimal(std::uint64_t value) { text += std::to_string(value); }
};

}  // namespace tarnwick::runner
