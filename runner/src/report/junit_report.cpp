#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "model/timing.hpp"
#include "report/escape.hpp"
#include "report/junit_case.hpp"
#include "report/piece_writer.hpp"
#include "report/report_format.hpp"

namespace tarnwick::runner {

namespace {

struct Entry {
    CheckDescriptor check;
    CheckResult result;
    Duration duration;
    // The captured output, kept only when the element will show it. It becomes CDATA sections
    // as the document is written, straight to the output: a check's output can be megabytes,
    // and no second form of it is ever held.
    std::optional<ByteBuffer> output;
};

// A testcase element, written in pieces: its start, the output's CDATA when it has one, its end.
struct Element {
    std::string start;
    std::string end;
};

class JunitReport final : public ReportFormat {
  public:
    JunitReport(OutputChannel& out, const ReportOptions& options)
        : out_(out), show_output_(options.show_output) {}

    // A listing is written by the line report; these are never raised on this format.
    [[nodiscard]] MaybeIoError listing_start() override { return std::nullopt; }
    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor&, std::string_view) override {
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts&) override {
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t, std::optional<std::uint64_t>) override {
        return write_plain(out_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }

    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor&) override { return std::nullopt; }
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor&) override { return std::nullopt; }

    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& /*summary*/) override {
        if (Entry* entry = add_entry(done)) {
            entry->output = done.output;
        }
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError check_result_handing_over(CompletedCheck& done,
                                                         const RunSummary& /*summary*/) override {
        if (Entry* entry = add_entry(done)) {
            entry->output = std::move(done.output);
        }
        return std::nullopt;
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        if (auto err = write_plain(out_, "<testsuites>")) {
            return *err;
        }
        const std::string suite =
            "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
            "failures=\"" +
            std::to_string(summary.failed_count) + "\" tests=\"" +
            std::to_string(summary.total_count) + "\" skipped=\"" +
            std::to_string(summary.ignored_count) + "\" >";
        if (auto err = write_plain(out_, suite)) {
            return *err;
        }
        for (const Entry& entry : entries_) {
            const Element element = testcase(entry);
            if (!element.start.empty()) {
                if (auto err = write_plain(out_, element.start)) {
                    return *err;
                }
            }
            if (entry.output) {
                PieceWriter sections(out_);
                append_cdata_sections(sections, *entry.output);
                if (auto err = sections.finish()) {
                    return *err;
                }
            }
            if (!element.end.empty()) {
                if (auto err = write_plain(out_, element.end)) {
                    return *err;
                }
            }
        }
        if (auto err = write_plain(out_, "<system-out/><system-err/></testsuite></testsuites>\n")) {
            return *err;
        }
        return summary.failed_count == 0;
    }

  private:
    // Adds a result's entry without its output; returns the entry when its element will show
    // the output, for the caller to put it in, and null otherwise.
    Entry* add_entry(const CompletedCheck& done) {
        const CheckResult& result = done.result;
        Entry& entry = entries_.emplace_back(
            Entry{done.descriptor, result, done.exec_time.value_or(Duration{}), {}});
        const bool shown = result.kind == CheckResult::Failed ||
                           result.kind == CheckResult::FailedWithMessage ||
                           (result.kind == CheckResult::Passed && show_output_);
        return shown && !done.output.empty() ? &entry : nullptr;
    }

    static Element testcase(const Entry& entry) {
        const CaseNames names = case_names(entry.check);
        const std::string time = format_seconds_plain(entry.duration);
        const std::string open = "<testcase classname=\"" + junit_attribute(names.class_name) +
                                 "\" name=\"" + junit_attribute(names.case_name) + "\" time=\"" +
                                 time + "\"";
        const bool output = entry.output.has_value();
        switch (entry.result.kind) {
            case CheckResult::Passed:
                if (output) {
                    return {open + "><system-out>", "</system-out></testcase>"};
                }
                return {open + "/>", {}};
            case CheckResult::Failed:
            case CheckResult::FailedWithMessage: {
                std::string start = open + ">";
                if (entry.result.kind == CheckResult::FailedWithMessage) {
                    start += "<failure message=\"" + junit_attribute(entry.result.message) +
                             "\" type=\"assert\"/>";
                } else {
                    start += "<failure type=\"assert\"/>";
                }
                if (output) {
                    return {start + "<system-out>", "</system-out></testcase>"};
                }
                return {start + "</testcase>", {}};
            }
            case CheckResult::TimeLimitExceeded:
                return {open + "><failure type=\"timeout\"/></testcase>", {}};
            case CheckResult::Ignored:
                return {};
            case CheckResult::Benchmarked:
                return {"<testcase classname=\"benchmark::" + junit_attribute(names.class_name) +
                            "\" name=\"" + junit_attribute(names.case_name) + "\" time=\"" +
                            bench_seconds(entry.result.samples.median) + "\" />",
                        {}};
        }
        return {};
    }

    OutputChannel& out_;
    const bool show_output_;
    std::vector<Entry> entries_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_junit_report(OutputChannel& out, const ReportOptions& options) {
    return std::make_unique<JunitReport>(out, options);
}

}  // namespace tarnwick::runner
