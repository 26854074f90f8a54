#include "report/report_files.hpp"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "base/document_file.hpp"
#include "base/text.hpp"
#include "model/timing.hpp"
#include "report/escape.hpp"
#include "report/junit_case.hpp"
#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A line report's writes, each added to the document file as it comes.
class DocumentChannel final : public OutputChannel {
  public:
    explicit DocumentChannel(DocumentFile& file) : file_(file) {}

    [[nodiscard]] IoStatus write(std::string_view bytes) override {
        if (!started_) {
            if (IoStatus status = file_.start({}, {})) {
                return status;
            }
            started_ = true;
        }
        return file_.extend(bytes);
    }
    [[nodiscard]] IoStatus flush() override { return std::nullopt; }

  private:
    DocumentFile& file_;
    bool started_ = false;
};

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

// The wall-clock time in UTC, as JUnit readers expect it: 2026-01-31T12:00:00.
std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = {};
    if (gmtime_r(&now, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
        return "1970-01-01T00:00:00";
    }
    return text;
}

// What failed, as the failure notice the check wrote says it: the message between the notice's
// "panicked at {position}:" line and its hint or trace. The notice is the last one the output
// holds, from the start of its line to the end; both are empty when there is none (capture off).
struct Notice {
    std::string_view text;
    std::string_view message;
};

Notice last_notice(std::string_view output) {
    const std::size_t panicked = output.rfind(" panicked at ");
    if (panicked == std::string_view::npos) {
        return {};
    }
    const std::size_t line_start = output.rfind('\n', panicked);
    Notice notice;
    notice.text = output.substr(line_start == std::string_view::npos ? 0 : line_start + 1);
    const std::size_t header_end = output.find(":\n", panicked);
    if (header_end == std::string_view::npos) {
        return notice;
    }
    std::string_view message = output.substr(header_end + 2);
    for (const std::string_view after :
         {std::string_view("\nnote: "), std::string_view("\nstack backtrace:\n")}) {
        if (const std::size_t cut = message.find(after); cut != std::string_view::npos) {
            message = message.substr(0, cut);
        }
    }
    while (!message.empty() && message.back() == '\n') {
        message.remove_suffix(1);
    }
    notice.message = message;
    return notice;
}

// A failed run of a check as a JUnit element: the reason in `message`, and as text the reason
// and the notice that explains it.
std::string failure_element(std::string_view element, const CheckResult& result,
                            std::string_view output) {
    const Notice notice = last_notice(output);
    std::string reason;
    std::string type = "assert";
    std::string text;
    switch (result.kind) {
        case CheckResult::FailedWithMessage:
            reason = result.message;
            text = result.message;
            if (!notice.text.empty()) {
                text += "\n";
                text += notice.text;
            }
            break;
        case CheckResult::TimeLimitExceeded:
            reason = "time limit exceeded";
            type = "timeout";
            text = reason;
            break;
        default:
            reason = notice.message.empty() ? std::string("failed") : std::string(notice.message);
            text = notice.text.empty() ? reason : std::string(notice.text);
            break;
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return "<" + std::string(element) + " message=\"" + junit_attribute(reason) + "\" type=\"" +
           type + "\">" + cdata_sections(text) + "</" + std::string(element) + ">";
}

// What a run of a check printed. In process both streams share one buffer; from a child
// process they arrive apart, and CI viewers show them apart: standard error goes to its own
// element, without the line that heads it in the terminal report.
std::string output_elements(std::string_view output, std::optional<std::size_t> stdout_size) {
    std::string_view out = output;
    std::string_view err;
    if (stdout_size && *stdout_size <= output.size()) {
        out = output.substr(0, *stdout_size);
        // The heading follows the output, on a line of its own.
        constexpr std::string_view HEADING_END = " stderr ----\n";
        const std::size_t heading_end = output.find(HEADING_END, *stdout_size);
        err = heading_end == std::string_view::npos
                  ? std::string_view()
                  : output.substr(heading_end + HEADING_END.size());
    }
    std::string text;
    if (!out.empty()) {
        text += "<system-out>" + cdata_sections(out) + "</system-out>";
    }
    if (!err.empty()) {
        text += "<system-err>" + cdata_sections(err) + "</system-err>";
    }
    return text;
}

// An earlier failed run: the failure and what the check printed during that run.
std::string attempt_element(std::string_view element, const FailedAttempt& attempt) {
    std::string text = failure_element(element, attempt.result, attempt.output.view());
    // The run's output goes inside the element, before it closes.
    text.insert(text.size() - element.size() - 3,
                output_elements(attempt.output.view(), attempt.stdout_size));
    return text;
}

// A suite's time: readers accept at most three decimals there.
std::string suite_seconds(Duration time) {
    return fixed_text(seconds_value(time), 3);
}

// Counts that agree with the testcase elements written.
struct Tally {
    std::uint64_t tests = 0;
    std::uint64_t failures = 0;
    std::uint64_t skipped = 0;

    void add(const CheckResult& result) {
        ++tests;
        if (result.is_failure()) {
            ++failures;
        }
        if (result.kind == CheckResult::Ignored) {
            ++skipped;
        }
    }
};

// The JUnit document for CI servers. Unlike the document on standard output, every selected
// check has an element (ignored ones skipped, with their reason), failures carry their reason
// and notice, every check has its time, and the suite says when, where and how long it ran.
class JunitFile final : public ReportFormat {
  public:
    JunitFile(DocumentFile& file, std::string suite_name, bool show_output)
        : file_(file), suite_name_(std::move(suite_name)), show_output_(show_output) {}

    [[nodiscard]] IoStatus listing_start() override { return std::nullopt; }
    [[nodiscard]] IoStatus check_listed(const CheckDescriptor&, std::string_view) override {
        return std::nullopt;
    }
    [[nodiscard]] IoStatus listing_finish(const ListingCounts&) override { return std::nullopt; }

    [[nodiscard]] IoStatus run_start(std::uint64_t, std::optional<std::uint64_t>) override {
        started_ = Clock::now();
        timestamp_ = utc_timestamp();
        hostname_ = host_name();
        return file_.start(std::string(XML_DECLARATION) + "<testsuites>", "</testsuites>\n");
    }

    [[nodiscard]] IoStatus check_start(const CheckDescriptor& check) override {
        check_started_[std::string(check.name)] = Clock::now();
        return std::nullopt;
    }
    [[nodiscard]] IoStatus check_slow(const CheckDescriptor&) override { return std::nullopt; }

    [[nodiscard]] IoStatus check_result(const CompletedCheck& done, const RunSummary&) override {
        const Duration time = check_time(done);
        const std::string element = testcase(done, time);
        Tally one;
        one.add(done.result);
        tally_.add(done.result);
        elements_ += element;
        // Until the run finishes, each result stands in a suite of its own, so that the document
        // is whole and its counts agree after every result.
        return file_.extend(suite_start(one, suite_seconds(time)) + element + "</testsuite>");
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        const Duration elapsed =
            summary.run_duration.value_or(Duration::from_chrono(Clock::now() - started_));
        const std::string document = std::string(XML_DECLARATION) + "<testsuites>" +
                                     suite_start(tally_, suite_seconds(elapsed)) + elements_ +
                                     "</testsuite></testsuites>\n";
        if (IoStatus status = file_.replace(document)) {
            return *status;
        }
        return true;
    }

  private:
    // The check's own measure when the run takes one (--report-time), else the time from its
    // start to its result.
    Duration check_time(const CompletedCheck& done) {
        Duration time;
        const auto found = check_started_.find(std::string(done.descriptor.name));
        if (done.exec_time) {
            time = *done.exec_time;
        } else if (found != check_started_.end()) {
            time = Duration::from_chrono(Clock::now() - found->second);
        }
        if (found != check_started_.end()) {
            check_started_.erase(found);
        }
        return time;
    }

    std::string suite_start(const Tally& tally, const std::string& time) const {
        return "<testsuite name=\"" + junit_attribute(suite_name_) + "\" tests=\"" +
               std::to_string(tally.tests) + "\" failures=\"" + std::to_string(tally.failures) +
               "\" errors=\"0\" skipped=\"" + std::to_string(tally.skipped) + "\" time=\"" + time +
               "\" timestamp=\"" + timestamp_ + "\" hostname=\"" + junit_attribute(hostname_) +
               "\">";
    }

    std::string testcase(const CompletedCheck& done, Duration time) const {
        const CaseNames names = case_names(done.descriptor);
        const CheckResult& result = done.result;
        const std::string_view output = done.output.view();
        std::string seconds = format_seconds_plain(time);
        std::string children;
        switch (result.kind) {
            case CheckResult::Passed:
                for (const FailedAttempt& attempt : done.failed_attempts) {
                    children += attempt_element("flakyFailure", attempt);
                }
                if (show_output_) {
                    children += output_elements(output, done.stdout_size);
                }
                break;
            case CheckResult::Failed:
            case CheckResult::FailedWithMessage:
            case CheckResult::TimeLimitExceeded:
                children += failure_element("failure", result, output);
                for (const FailedAttempt& attempt : done.failed_attempts) {
                    children += attempt_element("rerunFailure", attempt);
                }
                children += output_elements(output, done.stdout_size);
                break;
            case CheckResult::Ignored:
                children = done.descriptor.ignore_message
                               ? "<skipped message=\"" +
                                     junit_attribute(*done.descriptor.ignore_message) + "\"/>"
                               : "<skipped/>";
                break;
            case CheckResult::Benchmarked:
                seconds = bench_seconds(result.samples.median);
                break;
        }
        std::string element = "<testcase name=\"" + junit_attribute(names.case_name) +
                              "\" classname=\"" + junit_attribute(names.class_name) + "\" time=\"" +
                              seconds + "\"";
        if (children.empty()) {
            return element + "/>";
        }
        return element + ">" + children + "</testcase>";
    }

    DocumentFile& file_;
    const std::string suite_name_;
    const bool show_output_;
    Clock::time_point started_;
    std::string timestamp_;
    std::string hostname_;
    std::map<std::string, Clock::time_point, std::less<>> check_started_;
    Tally tally_;
    std::string elements_;
};

// A report that writes one file: a failure to write it is named once on standard error, and
// from then on the file is left as it is. It never fails the run.
class FileListener final : public ReportFormat {
  public:
    FileListener(std::string what, std::unique_ptr<DocumentFile> file,
                 std::unique_ptr<OutputChannel> channel, std::unique_ptr<ReportFormat> report)
        : what_(std::move(what)),
          file_(std::move(file)),
          channel_(std::move(channel)),
          report_(std::move(report)) {}

    // Report files are written for runs only.
    [[nodiscard]] IoStatus listing_start() override { return std::nullopt; }
    [[nodiscard]] IoStatus check_listed(const CheckDescriptor&, std::string_view) override {
        return std::nullopt;
    }
    [[nodiscard]] IoStatus listing_finish(const ListingCounts&) override { return std::nullopt; }

    [[nodiscard]] IoStatus run_start(std::uint64_t count,
                                     std::optional<std::uint64_t> seed) override {
        return guard([&] { return report_->run_start(count, seed); });
    }
    [[nodiscard]] IoStatus check_start(const CheckDescriptor& check) override {
        return guard([&] { return report_->check_start(check); });
    }
    [[nodiscard]] IoStatus check_slow(const CheckDescriptor& check) override {
        return guard([&] { return report_->check_slow(check); });
    }
    [[nodiscard]] IoStatus check_result(const CompletedCheck& done,
                                        const RunSummary& summary) override {
        return guard([&] { return report_->check_result(done, summary); });
    }
    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        (void)guard([&]() -> IoStatus {
            const IoResult<bool> finished = report_->run_finish(summary);
            return finished.ok() ? IoStatus{} : IoStatus{finished.error()};
        });
        return true;
    }

  private:
    template <class Event>
    [[nodiscard]] IoStatus guard(const Event& event) {
        if (broken_) {
            return std::nullopt;
        }
        if (IoStatus status = event()) {
            broken_ = true;
            (void)write_all(STDERR_FILENO, "warning: the " + what_ + " " + quoted(file_->path()) +
                                               " cannot be written: " + status->render() + "\n");
        }
        return std::nullopt;
    }

    const std::string what_;
    std::unique_ptr<DocumentFile> file_;
    std::unique_ptr<OutputChannel> channel_;
    std::unique_ptr<ReportFormat> report_;
    bool broken_ = false;
};

}  // namespace

std::vector<std::unique_ptr<ReportFormat>> make_report_files(const ReportFiles& files,
                                                             const ReportOptions& options) {
    std::vector<std::unique_ptr<ReportFormat>> listeners;
    if (files.junit_path) {
        auto file = std::make_unique<DocumentFile>(*files.junit_path);
        auto report = std::make_unique<JunitFile>(*file, files.suite_name, options.show_output);
        listeners.push_back(std::make_unique<FileListener>("JUnit file", std::move(file), nullptr,
                                                           std::move(report)));
    }
    if (files.json_path) {
        auto file = std::make_unique<DocumentFile>(*files.json_path);
        auto channel = std::make_unique<DocumentChannel>(*file);
        ReportOptions json_options;
        json_options.show_output = options.show_output;
        auto report = make_json_report(*channel, json_options);
        listeners.push_back(std::make_unique<FileListener>("JSON file", std::move(file),
                                                           std::move(channel), std::move(report)));
    }
    return listeners;
}

}  // namespace tarnwick::runner
