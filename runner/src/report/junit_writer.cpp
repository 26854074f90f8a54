#include "report/junit_writer.hpp"

#include <cmath>
#include <optional>

#include "base/text.hpp"
#include "report/escape.hpp"
#include "report/piece_writer.hpp"

namespace tarnwick::runner {

namespace {

// Class name for a unit check that sits at the top of the program, outside any module.
constexpr std::string_view TOP_LEVEL_CLASS = "program";

}  // namespace

CaseNameViews case_name_views(std::string_view name, CheckKind kind) noexcept {
    switch (kind) {
        case CheckKind::Integration:
            return {"integration", name};
        case CheckKind::Unit: {
            // Segments are cut left to right, so the last one is what follows the last cut.
            std::size_t last_cut = std::string_view::npos;
            for (std::size_t pos = name.find("::"); pos != std::string_view::npos;
                 pos = name.find("::", pos + 2)) {
                last_cut = pos;
            }
            if (last_cut == std::string_view::npos) {
                return {TOP_LEVEL_CLASS, name};
            }
            return {name.substr(0, last_cut), name.substr(last_cut + 2)};
        }
        case CheckKind::Documentation: {
            // "<source> - <item>": the source is the class. A name with several separators is
            // cut at the first, since source paths do not contain one; a name without any is
            // all item.
            const auto cut = name.find(" - ");
            if (cut == std::string_view::npos) {
                return {"documentation", trim_blanks(name)};
            }
            return {trim_blanks(name.substr(0, cut)), trim_blanks(name.substr(cut + 3))};
        }
        case CheckKind::Unknown:
            break;
    }
    return {"unknown", name};
}

CaseNames case_names(const CheckDescriptor& check) {
    const CaseNameViews views = case_name_views(check.name, check.kind);
    return {std::string(views.class_name), std::string(views.case_name)};
}

std::string junit_attribute(std::string_view value) {
    return xml_attribute_escape(xml_safe_text(value));
}

std::string bench_seconds(double median_nanos) {
    const double seconds = median_nanos / 1e9;
    if (!std::isfinite(seconds) || seconds <= 0) {
        return "0";
    }
    return fixed_text(seconds);
}

namespace {

// What a failed run's element says: its reason, what kind of failure it was, and in the file the
// text that explains it.
struct FailureParts {
    std::optional<std::string> reason;
    std::string_view type = "assert";
    std::optional<std::string> text;
};

std::string_view without_final_line_breaks(std::string_view text) {
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

// The text of a failure element: it can be as long as what the check printed after its notice.
std::string element_text(std::string_view text) {
    return std::string(without_final_line_breaks(text));
}

// The report document names the message of a failure judged by one, and nothing more.
FailureParts report_failure(const CheckResult& result) {
    FailureParts parts;
    if (result.kind == CheckResult::FailedWithMessage) {
        parts.reason = result.message;
    } else if (result.kind == CheckResult::TimeLimitExceeded) {
        parts.type = "timeout";
    }
    return parts;
}

// The file gives every failure a reason, and as text the reason and the notice that explains it.
FailureParts file_failure(const CheckResult& result, const std::optional<FailureNotice>& notice) {
    FailureParts parts;
    switch (result.kind) {
        case CheckResult::FailedWithMessage:
            parts.reason = result.message;
            parts.text = notice ? element_text(result.message + "\n" + notice->text)
                                : element_text(result.message);
            break;
        case CheckResult::TimeLimitExceeded:
            parts.reason = "time limit exceeded";
            parts.type = "timeout";
            parts.text = parts.reason;
            break;
        default:
            // The message the check was judged by: with several failed expectations, the first.
            if (result.failure_message) {
                parts.reason = *result.failure_message;
            } else if (notice && !without_final_line_breaks(notice->message).empty()) {
                parts.reason = std::string(without_final_line_breaks(notice->message));
            } else {
                parts.reason = "failed";
            }
            parts.text = element_text(notice ? std::string_view(notice->text) : *parts.reason);
            break;
    }
    return parts;
}

// What a run printed: one element per stream that printed anything.
template <class Out>
void append_streams(Out& out, std::string_view standard_output, std::string_view standard_error) {
    if (!standard_output.empty()) {
        out += "<system-out>";
        append_cdata_sections(out, standard_output);
        out += "</system-out>";
    }
    if (!standard_error.empty()) {
        out += "<system-err>";
        append_cdata_sections(out, standard_error);
        out += "</system-err>";
    }
}

// The report shows the output as the terminal does, both streams of a child in one; the file
// shows a child's standard error apart, without the line that heads it in the terminal report.
template <class Out>
void append_output(Out& out, JunitDocument document, std::string_view output,
                   const std::optional<ChildStreams>& streams) {
    if (document == JunitDocument::File && streams) {
        append_streams(out, streams->standard_output(output), streams->standard_error(output));
    } else {
        append_streams(out, output, {});
    }
}

// A failure element; in the file a failed earlier run also holds what that run printed.
template <class Out>
void append_failure(Out& out, std::string_view element, const FailureParts& parts,
                    const FailedAttempt* attempt = nullptr) {
    out += "<";
    out += element;
    if (parts.reason) {
        out += " message=\"";
        out += junit_attribute(*parts.reason);
        out += "\"";
    }
    out += " type=\"";
    out += parts.type;
    out += "\"";
    if (!parts.text) {
        out += "/>";
        return;
    }
    out += ">";
    append_cdata_sections(out, *parts.text);
    if (attempt != nullptr) {
        append_output(out, JunitDocument::File, attempt->output.view(), attempt->child_streams);
    }
    out += "</";
    out += element;
    out += ">";
}

template <class Out>
void append_attempts(Out& out, std::string_view element, const CompletedCheck& done) {
    for (const FailedAttempt& attempt : done.failed_attempts) {
        append_failure(out, element, file_failure(attempt.result, attempt.notice), &attempt);
    }
}

bool shows_output(JunitDocument document, std::string_view output,
                  const std::optional<ChildStreams>& streams) {
    if (document == JunitDocument::File && streams) {
        return !streams->standard_output(output).empty() ||
               !streams->standard_error(output).empty();
    }
    return !output.empty();
}

// Whether the element has children, which append_children writes.
bool has_children(JunitDocument document, const CompletedCheck& done, bool show_output) {
    switch (done.result.kind) {
        case CheckResult::Passed:
            return (document == JunitDocument::File && !done.failed_attempts.empty()) ||
                   (show_output && shows_output(document, done.output.view(), done.child_streams));
        case CheckResult::Failed:
        case CheckResult::FailedWithMessage:
        case CheckResult::TimeLimitExceeded:
            return true;
        case CheckResult::Ignored:
            return document == JunitDocument::File;
        case CheckResult::Benchmarked:
            break;
    }
    return false;
}

// The element's children by its result, as `document` shows them.
template <class Out>
void append_children(Out& out, JunitDocument document, const CompletedCheck& done,
                     bool show_output) {
    const CheckResult& result = done.result;
    const bool file = document == JunitDocument::File;
    const std::string_view output = done.output.view();
    switch (result.kind) {
        case CheckResult::Passed:
            if (file) {
                append_attempts(out, "flakyFailure", done);
            }
            if (show_output) {
                append_output(out, document, output, done.child_streams);
            }
            break;
        case CheckResult::Failed:
        case CheckResult::FailedWithMessage:
        case CheckResult::TimeLimitExceeded:
            append_failure(out, "failure",
                           file ? file_failure(result, done.notice) : report_failure(result));
            if (file) {
                append_attempts(out, "rerunFailure", done);
            }
            // The report never shows what a check printed before its time ran out.
            if (file || result.kind != CheckResult::TimeLimitExceeded) {
                append_output(out, document, output, done.child_streams);
            }
            break;
        case CheckResult::Ignored:
            if (const auto reason = ignore_reason(done.descriptor, result)) {
                out += "<skipped message=\"";
                out += junit_attribute(*reason);
                out += "\"/>";
            } else {
                out += "<skipped/>";
            }
            break;
        case CheckResult::Benchmarked:
            break;
    }
}

}  // namespace

template <class Out>
void append_testcase(Out& out, JunitDocument document, const CompletedCheck& done, Duration time,
                     bool show_output) {
    const CheckResult& result = done.result;
    const bool report = document == JunitDocument::Report;
    if (report && result.kind == CheckResult::Ignored) {
        return;
    }
    const CaseNames names = case_names(done.descriptor);
    const bool bench = result.kind == CheckResult::Benchmarked;
    const std::string class_name =
        (report && bench ? "benchmark::" : "") + junit_attribute(names.class_name);
    const std::string case_name = junit_attribute(names.case_name);
    // The report's readers expect the class first, the file's the name.
    out += "<testcase ";
    out += report ? "classname=\"" : "name=\"";
    out += report ? class_name : case_name;
    out += report ? "\" name=\"" : "\" classname=\"";
    out += report ? case_name : class_name;
    out += "\" time=\"";
    out += bench ? bench_seconds(result.samples.median) : format_seconds_plain(time);
    out += "\"";
    if (bench) {
        out += report ? " />" : "/>";
        return;
    }
    if (!has_children(document, done, show_output)) {
        out += "/>";
        return;
    }
    out += ">";
    append_children(out, document, done, show_output);
    out += "</testcase>";
}

template void append_testcase(std::string& out, JunitDocument document, const CompletedCheck& done,
                              Duration time, bool show_output);
template void append_testcase(PieceWriter& out, JunitDocument document, const CompletedCheck& done,
                              Duration time, bool show_output);

std::string report_suite_start(const SuiteCounts& counts) {
    return "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(counts.failures) + "\" tests=\"" + std::to_string(counts.tests) +
           "\" skipped=\"" + std::to_string(counts.skipped) + "\" >";
}

}  // namespace tarnwick::runner
