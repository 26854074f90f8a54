#include "report/report_files.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "base/byte_sink.hpp"
#include "base/document_file.hpp"
#include "base/text.hpp"
#include "failure/crash_listeners.hpp"
#include "model/timing.hpp"
#include "platform/platform.hpp"
#include "report/escape.hpp"
#include "report/junit_writer.hpp"
#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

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

// A suite's time: readers accept at most three decimals there.
std::string suite_seconds(Duration time) {
    return fixed_text(seconds_value(time), 3);
}

// Every publication writes the whole document again, so a run of many checks cannot publish
// after each: publishing may take a tenth of the run's time, and a few milliseconds more, so
// that a short run publishes every result as it comes. Results beyond that wait for a thread
// that publishes them as soon as the share allows, also while the run waits on a slow check.
constexpr std::int64_t PUBLISHING_SLACK_NANOS = std::chrono::nanoseconds(2ms).count();
constexpr std::int64_t PUBLISHING_SHARE = 10;

// The clock a fault handler can read too.
std::int64_t monotonic_nanos() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::uint64_t nanos_since(std::int64_t start, std::int64_t now) noexcept {
    return start >= 0 && now > start ? static_cast<std::uint64_t>(now - start) : 0;
}

// Counts that a document's head or last lines carry, by the document's own meaning.
using Tallies = std::array<std::uint64_t, 6>;

// The part of the body that holds whole events, with the counts that agree with it. One thread
// stores; any thread, a fault handler among them, loads a consistent copy without waiting on a
// lock.
class Committed {
  public:
    struct Snapshot {
        std::uint64_t sequence = 0;
        std::uint64_t body = 0;
        Tallies tallies{};
    };

    // Every access is sequentially consistent: a load that sees a value stored after its first
    // look at the sequence also sees that sequence change.
    void store(std::uint64_t body, const Tallies& tallies) noexcept {
        const std::uint64_t sequence = sequence_.load();
        sequence_.store(sequence + 1);
        body_.store(body);
        for (std::size_t i = 0; i < tallies.size(); ++i) {
            tallies_[i].store(tallies[i]);
        }
        sequence_.store(sequence + 2);
    }

    Snapshot load() const noexcept {
        Snapshot snapshot;
        // A handler that interrupted the storing thread itself would wait for ever: after a
        // while it takes what it read.
        for (int attempt = 0; attempt < 100'000; ++attempt) {
            const std::uint64_t before = sequence_.load();
            snapshot.body = body_.load();
            for (std::size_t i = 0; i < snapshot.tallies.size(); ++i) {
                snapshot.tallies[i] = tallies_[i].load();
            }
            snapshot.sequence = sequence_.load();
            if (snapshot.sequence == before && before % 2 == 0) {
                break;
            }
        }
        return snapshot;
    }

    std::uint64_t sequence() const noexcept { return sequence_.load(); }

  private:
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::uint64_t> body_{0};
    std::array<std::atomic<std::uint64_t>, std::tuple_size_v<Tallies>> tallies_{};
};

// The checks announced and not yet finished, as a list that a fault handler walks while the
// main thread changes it. Only the main thread adds and removes; a node is freed only while no
// handler has started to read, and kept for good after.
class RunningChecks {
  public:
    struct Check {
        std::string_view name;
        CheckKind kind = CheckKind::Unknown;
        std::int64_t started = -1;
        std::atomic<Check*> next{nullptr};
    };

    RunningChecks() = default;
    RunningChecks(const RunningChecks&) = delete;
    RunningChecks& operator=(const RunningChecks&) = delete;
    ~RunningChecks() {
        if (reading_.load()) {
            return;
        }
        for (Check* check = head_.load(); check != nullptr;) {
            Check* next = check->next.load();
            delete check;
            check = next;
        }
    }

    void add(const CheckDescriptor& descriptor) {
        auto* check = new Check;
        check->name = descriptor.name;
        check->kind = descriptor.kind;
        check->started = monotonic_nanos();
        check->next.store(head_.load());
        head_.store(check);
    }

    // When the check was announced, or -1.
    std::int64_t started(std::string_view name) const {
        const Check* check = find(name);
        return check != nullptr ? check->started : -1;
    }

    void remove(std::string_view name) {
        std::atomic<Check*>* link = &head_;
        for (Check* check = link->load(); check != nullptr; check = link->load()) {
            if (check->name == name) {
                link->store(check->next.load());
                if (!reading_.load()) {
                    delete check;
                }
                return;
            }
            link = &check->next;
        }
    }

    // From a fault handler, before `find`.
    void begin_reading() noexcept { reading_.store(true); }
    const Check* find(std::string_view name) const noexcept {
        for (const Check* check = head_.load(); check != nullptr; check = check->next.load()) {
            if (check->name == name) {
                return check;
            }
        }
        return nullptr;
    }

  private:
    std::atomic<Check*> head_{nullptr};
    std::atomic<bool> reading_{false};
};

// Text escaped as the documents need it, written from a fault handler: no allocation. Names are
// the program's own UTF-8; control bytes that XML cannot carry become U+FFFD.
void add_xml_attribute(DocumentFile::LastWords& words, std::string_view text) noexcept {
    for (const char c : text) {
        switch (c) {
            case '&':
                words.add("&amp;");
                break;
            case '<':
                words.add("&lt;");
                break;
            case '>':
                words.add("&gt;");
                break;
            case '"':
                words.add("&quot;");
                break;
            case '\t':
                words.add("&#9;");
                break;
            case '\n':
                words.add("&#10;");
                break;
            case '\r':
                words.add("&#13;");
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    words.add(REPLACEMENT_CHARACTER);
                } else {
                    words.add(c);
                }
        }
    }
}

void add_json_text(DocumentFile::LastWords& words, std::string_view text) noexcept {
    constexpr std::string_view HEX = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\b':
                words.add("\\b");
                break;
            case '\t':
                words.add("\\t");
                break;
            case '\n':
                words.add("\\n");
                break;
            case '\f':
                words.add("\\f");
                break;
            case '\r':
                words.add("\\r");
                break;
            case '"':
                words.add("\\\"");
                break;
            case '\\':
                words.add("\\\\");
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    words.add("\\u00");
                    words.add(HEX[byte >> 4]);
                    words.add(HEX[byte & 0xF]);
                } else {
                    words.add(c);
                }
        }
    }
}

class FileReport;

// What a fault handler reaches a report file through. It outlives the report: a handler may
// have taken it from its slot just before the run removed it, so that retired gates are kept,
// reachable, for the rest of the process.
struct CrashGate {
    std::atomic<FileReport*> report{nullptr};
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};
    CrashGate* next_retired = nullptr;
};
std::atomic<CrashGate*> g_retired_gates{nullptr};

// A report file: the events of one format turned into a document at one destination. The
// format appends whole events to the body and commits them; publishing follows as the budget
// allows. A write that fails is named once, and the file is then left with the last document
// that was whole.
class FileReport : public ReportFormat {
  public:
    FileReport(std::string what, std::unique_ptr<DocumentFile> file, CheckTable table)
        : what_(std::move(what)), file_(std::move(file)), table_(table) {}
    FileReport(const FileReport&) = delete;
    FileReport& operator=(const FileReport&) = delete;
    ~FileReport() override = default;

    // Report files are written for runs only.
    [[nodiscard]] MaybeIoError listing_start() final { return std::nullopt; }
    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor&, std::string_view) final {
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts&) final { return std::nullopt; }

  protected:
    // What stands before and after the body in a document of `tallies`, `elapsed` into the run.
    virtual std::string head(const Tallies& tallies, std::chrono::nanoseconds elapsed) const = 0;
    virtual std::string_view tail() const = 0;
    // The last document, written from a fault handler: the results so far, and each check in
    // `running` failed with `cause`.
    virtual void last_words(DocumentFile::LastWords& words, const Committed::Snapshot& committed,
                            std::uint64_t elapsed_nanos, std::string_view cause,
                            std::span<const std::string_view> running) const noexcept = 0;

    // What a fault handler knows of a check that was running.
    struct RunningCheck {
        CheckKind kind = CheckKind::Unknown;
        // Nanoseconds since it was announced; absent when it was not.
        std::optional<std::uint64_t> running_for;
    };
    RunningCheck running_check(std::string_view name, std::int64_t now) const noexcept {
        if (const RunningChecks::Check* check = running_.find(name)) {
            return {check->kind, nanos_since(check->started, now)};
        }
        for (const CheckDescriptor* row : table_) {
            if (row != nullptr && row->name == name) {
                return {row->kind, std::nullopt};
            }
        }
        return {};
    }

    void begin_run() {
        started_ = true;
        run_started_ = monotonic_nanos();
        gate_ = new CrashGate;
        gate_->report.store(this);
        if (!add_crash_listener(&on_crash, gate_)) {
            delete gate_;
            gate_ = nullptr;
        }
    }
    void announce(const CheckDescriptor& check) { running_.add(check); }
    std::int64_t announced_at(std::string_view name) const { return running_.started(name); }
    std::size_t table_size() const { return table_.size(); }
    void finished(std::string_view name) { running_.remove(name); }

    void append(std::string_view bytes) {
        if (broken_.load()) {
            return;
        }
        if (MaybeIoError status = file_->write(bytes)) {
            fail(*status);
        }
    }

    // Makes everything appended so far part of the document, with `tallies`.
    void commit(const Tallies& tallies) {
        if (broken_.load()) {
            return;
        }
        committed_.store(file_->body_size(), tallies);
        if (background_) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idle_) {
                wake_.notify_one();
            }
            return;
        }
        if (within_budget(monotonic_nanos())) {
            (void)publish_committed(false, std::nullopt);
            return;
        }
        start_background();
    }

    // The end of the run: no fault can complete the file any more.
    void retire() {
        if (gate_ == nullptr) {
            return;
        }
        remove_crash_listener(&on_crash, gate_);
        gate_->report.store(nullptr);
        if (gate_->entered.load()) {
            // The process is ending of a fault on another thread; its handler still reads this.
            for (int step = 0; step < 10'000 && !gate_->done.load(); ++step) {
                std::this_thread::sleep_for(1ms);
            }
        }
        gate_->next_retired = g_retired_gates.load();
        while (!g_retired_gates.compare_exchange_weak(gate_->next_retired, gate_)) {
        }
        gate_ = nullptr;
    }

    // For the destructor of each format, which still has its document's head and tail: a run
    // that stopped before its end (a write to standard output failed) leaves what it handled.
    void finish_early() {
        if (started_ && !finished_) {
            finish(std::nullopt);
        }
    }

    // The last publication, the whole run's when `elapsed` is given.
    void finish(std::optional<std::chrono::nanoseconds> elapsed) {
        finished_ = true;
        retire();
        stop_background();
        if (!broken_.load()) {
            (void)publish_committed(true, elapsed);
        }
    }

  private:
    static void on_crash(void* context, std::string_view cause,
                         std::span<const std::string_view> running) {
        auto* gate = static_cast<CrashGate*>(context);
        gate->entered.store(true);
        if (FileReport* report = gate->report.load()) {
            report->complete(cause, running);
        }
        gate->done.store(true);
    }

    // In the fault handler. A file that failed keeps its last whole document.
    void complete(std::string_view cause, std::span<const std::string_view> running) {
        if (broken_.load()) {
            return;
        }
        running_.begin_reading();
        const Committed::Snapshot committed = committed_.load();
        DocumentFile::LastWords words(*file_);
        last_words(words, committed, nanos_since(run_started_, monotonic_nanos()), cause, running);
        words.publish();
    }

    bool within_budget(std::int64_t now) const {
        return spent_.load() <= PUBLISHING_SLACK_NANOS + (now - run_started_) / PUBLISHING_SHARE;
    }
    // The first moment at which the time spent so far is within the budget again.
    std::int64_t next_within_budget() const {
        return run_started_ + (spent_.load() - PUBLISHING_SLACK_NANOS) * PUBLISHING_SHARE;
    }

    // Publishes what is committed; returns the commit it published.
    std::uint64_t publish_committed(bool last, std::optional<std::chrono::nanoseconds> elapsed) {
        const Committed::Snapshot committed = committed_.load();
        const std::int64_t begin = monotonic_nanos();
        const std::chrono::nanoseconds since_start =
            elapsed.value_or(std::chrono::nanoseconds(begin - run_started_));
        const MaybeIoError status =
            file_->publish(head(committed.tallies, since_start), committed.body, tail(), last);
        spent_.fetch_add(monotonic_nanos() - begin);
        if (status) {
            fail(*status);
        }
        return committed.sequence;
    }

    void fail(const IoError& error) {
        if (broken_.exchange(true)) {
            return;
        }
        write_stderr("warning: the " + what_ + " " + quoted(file_->path()) +
                     " cannot be written: " + error.description() + "\n");
    }

    static void* background_main(void* self) {
        static_cast<FileReport*>(self)->publish_in_background();
        return nullptr;
    }

    void start_background() {
        stopping_ = false;
        if (platform::start_runner_thread(&thread_, nullptr, &background_main, this) != 0) {
            (void)publish_committed(false, std::nullopt);
            return;
        }
        background_ = true;
    }

    void publish_in_background() {
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint64_t published = 0;
        while (!stopping_ && !broken_.load()) {
            if (committed_.sequence() == published) {
                idle_ = true;
                wake_.wait(lock);
                idle_ = false;
                continue;
            }
            const std::int64_t now = monotonic_nanos();
            const std::int64_t allowed = next_within_budget();
            if (now < allowed) {
                wake_.wait_for(lock, std::chrono::nanoseconds(allowed - now));
                continue;
            }
            lock.unlock();
            published = publish_committed(false, std::nullopt);
            lock.lock();
        }
    }

    void stop_background() {
        if (!background_) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        ::pthread_join(thread_, nullptr);
        background_ = false;
    }

    const std::string what_;
    const std::unique_ptr<DocumentFile> file_;
    const CheckTable table_;
    Committed committed_;
    RunningChecks running_;
    bool started_ = false;
    bool finished_ = false;
    std::int64_t run_started_ = 0;
    std::atomic<std::int64_t> spent_{0};
    std::atomic<bool> broken_{false};
    CrashGate* gate_ = nullptr;
    // The publishing thread, started once the budget is spent.
    bool background_ = false;
    pthread_t thread_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool idle_ = false;
};

// Counts that agree with the testcase elements written.
enum JunitTally : std::size_t { TESTS, FAILURES, SKIPPED };

void count_testcase(Tallies& tallies, const CheckResult& result) {
    ++tallies[TESTS];
    if (result.is_failure()) {
        ++tallies[FAILURES];
    }
    if (result.kind == CheckResult::Ignored) {
        ++tallies[SKIPPED];
    }
}

// The JUnit document for CI servers. Unlike the document on standard output, every selected
// check has an element (ignored ones skipped, with their reason), failures carry their reason
// and notice, every check has its time, and the suite says when, where and how long it ran.
// While the run goes on, the suite holds the results so far and counts them.
class JunitFile final : public FileReport {
  public:
    JunitFile(std::unique_ptr<DocumentFile> file, CheckTable table, std::string suite_name,
              bool show_output)
        : FileReport("JUnit file", std::move(file), table),
          suite_name_(std::move(suite_name)),
          show_output_(show_output) {}
    JunitFile(const JunitFile&) = delete;
    JunitFile& operator=(const JunitFile&) = delete;
    ~JunitFile() override { finish_early(); }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t, std::optional<std::uint64_t>) override {
        // Whatever a fault handler writes is composed of these.
        suite_.name = junit_attribute(suite_name_);
        suite_.timestamp = utc_timestamp();
        suite_.host = junit_attribute(host_name());
        begin_run();
        commit(tallies_);
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        announce(check);
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor&) override { return std::nullopt; }

    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary&) override {
        std::string element;
        append_testcase(element, JunitDocument::File, done, check_time(done), show_output_);
        append(element);
        count_testcase(tallies_, done.result);
        commit(tallies_);
        finished(done.descriptor.name);
        return std::nullopt;
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        finish(summary.run_duration
                   ? std::optional(std::chrono::nanoseconds(
                         summary.run_duration->secs * 1'000'000'000 + summary.run_duration->nanos))
                   : std::nullopt);
        return true;
    }

  protected:
    std::string head(const Tallies& tallies, std::chrono::nanoseconds elapsed) const override {
        std::string text(XML_DECLARATION);
        text += "<testsuites>";
        StringWords words{text};
        append_file_suite_start(
            words, suite_, {tallies[TESTS], tallies[FAILURES], tallies[SKIPPED]},
            [&](StringWords& out) { out.add(suite_seconds(Duration::from_chrono(elapsed))); });
        return text;
    }
    std::string_view tail() const override { return "</testsuite></testsuites>\n"; }

    void last_words(DocumentFile::LastWords& words, const Committed::Snapshot& committed,
                    std::uint64_t elapsed_nanos, std::string_view cause,
                    std::span<const std::string_view> running) const noexcept override {
        const std::int64_t now = monotonic_nanos();
        words.add(XML_DECLARATION);
        words.add("<testsuites>");
        const Tallies& tallies = committed.tallies;
        append_file_suite_start(
            words, suite_,
            {tallies[TESTS] + running.size(), tallies[FAILURES] + running.size(), tallies[SKIPPED]},
            [&](DocumentFile::LastWords& out) { out.add_fixed(elapsed_nanos / 1'000'000, 3); });
        words.add_body(committed.body);
        for (const std::string_view name : running) {
            const RunningCheck check = running_check(name, now);
            const CaseNameViews names = case_name_views(name, check.kind);
            words.add("<testcase name=\"");
            add_xml_attribute(words, names.case_name);
            words.add("\" classname=\"");
            add_xml_attribute(words, names.class_name);
            words.add("\" time=\"");
            words.add_fixed(check.running_for.value_or(0) / 1000, 6);
            words.add("\"><failure message=\"");
            add_xml_attribute(words, cause);
            words.add("\" type=\"crash\"/></testcase>");
        }
        words.add(tail());
    }

  private:
    // The check's own measure when the run takes one (--report-time), else the time from its
    // start to its result.
    Duration check_time(const CompletedCheck& done) const {
        if (done.exec_time) {
            return *done.exec_time;
        }
        return Duration::from_nanos(
            nanos_since(announced_at(done.descriptor.name), monotonic_nanos()));
    }

    const std::string suite_name_;
    const bool show_output_;
    FileSuite suite_;
    Tallies tallies_{};
};

// Counts that the JSON report's last line carries.
enum JsonTally : std::size_t { PASSED, FAILED, IGNORED, MEASURED, FILTERED_OUT, FLAKY };

// The run's events as the JSON report writes them, one line per event.
class JsonFile final : public FileReport {
  public:
    JsonFile(std::unique_ptr<DocumentFile> file, CheckTable table, bool show_output)
        : FileReport("JSON file", std::move(file), table), channel_(*this) {
        ReportOptions options;
        options.show_output = show_output;
        lines_ = make_json_report(channel_, options);
    }
    JsonFile(const JsonFile&) = delete;
    JsonFile& operator=(const JsonFile&) = delete;
    ~JsonFile() override { finish_early(); }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t count,
                                         std::optional<std::uint64_t> seed) override {
        tallies_[FILTERED_OUT] = table_size() > count ? table_size() - count : 0;
        begin_run();
        (void)lines_->run_start(count, seed);
        commit(tallies_);
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        announce(check);
        (void)lines_->check_start(check);
        commit(tallies_);
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override {
        (void)lines_->check_slow(check);
        commit(tallies_);
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& summary) override {
        (void)lines_->check_result(done, summary);
        count(done);
        commit(tallies_);
        finished(done.descriptor.name);
        return std::nullopt;
    }
    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override {
        // The suite's last line ends the stream; a fault after it has nothing to add.
        retire();
        (void)lines_->run_finish(summary);
        commit(tallies_);
        finish(std::nullopt);
        return true;
    }

  protected:
    std::string head(const Tallies&, std::chrono::nanoseconds) const override { return {}; }
    std::string_view tail() const override { return {}; }

    void last_words(DocumentFile::LastWords& words, const Committed::Snapshot& committed,
                    std::uint64_t elapsed_nanos, std::string_view cause,
                    std::span<const std::string_view> running) const noexcept override {
        const std::int64_t now = monotonic_nanos();
        words.add_body(committed.body);
        for (const std::string_view name : running) {
            if (!running_check(name, now).running_for) {
                words.add("{ \"type\": \"test\", \"event\": \"started\", \"name\": \"");
                add_json_text(words, name);
                words.add("\" }\n");
            }
            words.add("{ \"type\": \"test\", \"name\": \"");
            add_json_text(words, name);
            words.add("\", \"event\": \"failed\", \"message\": \"");
            add_json_text(words, cause);
            words.add("\" }\n");
        }
        const Tallies& tallies = committed.tallies;
        words.add("{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": ");
        words.add_decimal(tallies[PASSED]);
        words.add(", \"failed\": ");
        words.add_decimal(tallies[FAILED] + running.size());
        words.add(", \"ignored\": ");
        words.add_decimal(tallies[IGNORED]);
        words.add(", \"measured\": ");
        words.add_decimal(tallies[MEASURED]);
        words.add(", \"filtered_out\": ");
        words.add_decimal(tallies[FILTERED_OUT]);
        words.add(", \"exec_time\": ");
        words.add_fixed(elapsed_nanos / 1000, 6);
        if (tallies[FLAKY] > 0) {
            words.add(", \"flaky\": ");
            words.add_decimal(tallies[FLAKY]);
        }
        words.add(" }\n");
    }

  private:
    // The JSON report's writes, added to the body as they come.
    class Channel final : public OutputChannel {
      public:
        explicit Channel(JsonFile& file) : file_(file) {}
        [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
            file_.append(bytes);
            return std::nullopt;
        }
        [[nodiscard]] MaybeIoError flush() override { return std::nullopt; }

      private:
        JsonFile& file_;
    };

    void count(const CompletedCheck& done) {
        switch (done.result.kind) {
            case CheckResult::Passed:
                ++tallies_[PASSED];
                if (done.flaky()) {
                    ++tallies_[FLAKY];
                }
                break;
            case CheckResult::Failed:
            case CheckResult::FailedWithMessage:
            case CheckResult::TimeLimitExceeded:
                ++tallies_[FAILED];
                break;
            case CheckResult::Ignored:
                ++tallies_[IGNORED];
                break;
            case CheckResult::Benchmarked:
                ++tallies_[MEASURED];
                break;
        }
    }

    Channel channel_;
    std::unique_ptr<ReportFormat> lines_;
    Tallies tallies_{};
};

// A destination asked for, before it is opened.
struct Wanted {
    std::string what;
    std::string path;
    FileIdentity identity;
};

void warn(const std::string& text) {
    write_stderr("warning: " + text + "\n");
}

}  // namespace

std::vector<std::unique_ptr<ReportFormat>> make_report_files(const ReportFiles& files,
                                                             const ReportOptions& options) {
    std::vector<std::unique_ptr<ReportFormat>> listeners;
    std::optional<Wanted> junit;
    std::optional<Wanted> json;
    if (files.junit_path) {
        junit = Wanted{"JUnit file", *files.junit_path, identify_file(*files.junit_path)};
    }
    if (files.json_path) {
        json = Wanted{"JSON file", *files.json_path, identify_file(*files.json_path)};
    }
    if (!junit && !json) {
        return listeners;
    }
    // One file cannot hold two documents, and the log is written beside the run: whichever
    // went there last would replace the other.
    if (junit && json && junit->identity.same_as(json->identity)) {
        warn("the JUnit file " + quoted(junit->path) + " and the JSON file " + quoted(json->path) +
             " are one file: neither is written");
        return listeners;
    }
    if (files.log_path) {
        const FileIdentity log = identify_file(*files.log_path);
        for (std::optional<Wanted>* wanted : {&junit, &json}) {
            if (*wanted && (*wanted)->identity.same_as(log)) {
                warn("the " + (*wanted)->what + " " + quoted((*wanted)->path) +
                     " is the log file " + quoted(*files.log_path) + ": it is not written");
                wanted->reset();
            }
        }
    }
    for (std::optional<Wanted>* wanted : {&junit, &json}) {
        if (!*wanted) {
            continue;
        }
        IoResult<std::unique_ptr<DocumentFile>> file = DocumentFile::open((*wanted)->path);
        if (!file.ok()) {
            warn("the " + (*wanted)->what + " " + quoted((*wanted)->path) +
                 " cannot be written: " + file.error().description());
            continue;
        }
        std::unique_ptr<DocumentFile> opened = std::move(file.value());
        if (wanted == &junit) {
            listeners.push_back(std::make_unique<JunitFile>(std::move(opened), files.table,
                                                            files.suite_name, options.show_output));
        } else {
            listeners.push_back(
                std::make_unique<JsonFile>(std::move(opened), files.table, options.show_output));
        }
    }
    return listeners;
}

}  // namespace tarnwick::runner
