#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "model/timing.hpp"
#include "report/escape.hpp"
#include "report/junit_writer.hpp"
#include "report/piece_writer.hpp"
#include "report/report_format.hpp"

namespace tarnwick::runner {

namespace {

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
        if (CompletedCheck* entry = add_entry(done)) {
            entry->output = done.output;
        }
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError check_result_handing_over(CompletedCheck& done,
                                                         const RunSummary& /*summary*/) override {
        if (CompletedCheck* entry = add_entry(done)) {
            entry->output = std::move(done.output);
        }
        return std::nullopt;
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        if (auto err = write_plain(out_, "<testsuites>")) {
            return *err;
        }
        const SuiteCounts counts{summary.total_count, summary.failed_count, summary.ignored_count};
        if (auto err = write_plain(out_, report_suite_start(counts))) {
            return *err;
        }
        for (const CompletedCheck& entry : entries_) {
            // The output becomes CDATA sections as the element is written, straight to the
            // channel: a check's output can be megabytes, and no second form of it is held.
            PieceWriter element(out_);
            append_testcase(element, JunitDocument::Report, entry,
                            entry.exec_time.value_or(Duration{}), show_output_);
            if (auto err = element.finish()) {
                return *err;
            }
        }
        if (auto err = write_plain(out_, "<system-out/><system-err/></testsuite></testsuites>\n")) {
            return *err;
        }
        return summary.failed_count == 0;
    }

  private:
    // Keeps what the element shows of a result, without its output; returns the entry when the
    // element will show the output, for the caller to put it in, and null otherwise.
    CompletedCheck* add_entry(const CompletedCheck& done) {
        const CheckResult& result = done.result;
        CompletedCheck& entry = entries_.emplace_back(
            CompletedCheck{done.id, done.descriptor, result, done.exec_time, {}});
        const bool shown = result.kind == CheckResult::Failed ||
                           result.kind == CheckResult::FailedWithMessage ||
                           (result.kind == CheckResult::Passed && show_output_);
        return shown && !done.output.empty() ? &entry : nullptr;
    }

    OutputChannel& out_;
    const bool show_output_;
    std::vector<CompletedCheck> entries_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_junit_report(OutputChannel& out, const ReportOptions& options) {
    return std::make_unique<JunitReport>(out, options);
}

}  // namespace tarnwick::runner
