#include "run/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <variant>

#include "base/byte_sink.hpp"
#include "base/capture.hpp"
#include "base/check_context.hpp"
#include "base/environment.hpp"
#include "base/here.hpp"
#include "base/log_file.hpp"
#include "base/shared_resources.hpp"
#include "base/text.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/shard.hpp"
#include "exec/invoked_check.hpp"
#include "exec/process_exit.hpp"
#include "exec/schedule.hpp"
#include "exec/select.hpp"
#include "exec/worker.hpp"
#include "exec/worker_count.hpp"
#include "failure/catch.hpp"
#include "failure/exit_status.hpp"
#include "failure/reporter.hpp"
#include "failure/unwind.hpp"
#include "model/hard_limit.hpp"
#include "model/result.hpp"
#include "model/retries.hpp"
#include "model/timing.hpp"
#include "platform/platform.hpp"
#include "report/report_files.hpp"
#include "report/report_set.hpp"
#include "run/list_checks.hpp"
#include "run/registry.hpp"
#include "tarnwick/runner/build_settings.hpp"
#include "tarnwick/runner/failure.hpp"
#include "tarnwick/runner/render.hpp"
#include "tarnwick/runner/run.hpp"
#include "term/color_flag.hpp"
#include "term/color_terminal.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

namespace {

// A passed check's output is kept only for the successes section of --show-output: without it,
// a run of many checks keeps no record of each.
void count_result(RunSummary& summary, CompletedCheck&& done, bool keep_passed) {
    switch (done.result.kind) {
        case CheckResult::Passed:
            ++summary.passed_count;
            if (done.flaky()) {
                ++summary.flaky_count;
                FailedAttempt& first = done.failed_attempts.front();
                if (first.result.kind == CheckResult::FailedWithMessage) {
                    first.output += "note: " + first.result.message;
                }
                summary.flaky_checks.emplace_back(done.descriptor, std::move(first.output));
            }
            if (keep_passed) {
                summary.passed_checks.emplace_back(done.descriptor, std::move(done.output));
            }
            break;
        case CheckResult::Failed:
            ++summary.failed_count;
            summary.failed_checks.emplace_back(done.descriptor, std::move(done.output));
            break;
        case CheckResult::FailedWithMessage:
            ++summary.failed_count;
            done.output += "note: " + done.result.message;
            summary.failed_checks.emplace_back(done.descriptor, std::move(done.output));
            break;
        case CheckResult::Ignored:
            ++summary.ignored_count;
            summary.ignored_checks.emplace_back(done.descriptor, std::move(done.output));
            break;
        case CheckResult::Benchmarked:
            summary.benchmark_metrics[std::string(done.descriptor.name)] = {
                done.result.samples.median, done.result.samples.deviation};
            ++summary.measured_count;
            break;
        case CheckResult::TimeLimitExceeded:
            ++summary.failed_count;
            summary.overtime_checks.emplace_back(done.descriptor, std::move(done.output));
            break;
    }
}

// The run loop's side of scheduling: every event goes to the report (and the log listening with
// it), every result to the summary, all on the main thread.
class ReportingEvents final : public ScheduleEvents {
  public:
    ReportingEvents(ReportFormat& report, RunSummary& summary, bool keep_passed)
        : report_(report), summary_(summary), keep_passed_(keep_passed) {}

    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override {
        return report_.check_start(check);
    }
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override {
        return report_.check_slow(check);
    }
    [[nodiscard]] MaybeIoError handle_result(CompletedCheck&& done) override {
        if (MaybeIoError status = report_.check_result_handing_over(done, summary_)) {
            return status;
        }
        count_result(summary_, std::move(done), keep_passed_);
        return std::nullopt;
    }
    void stopped_at_hard_limit() override { stopped_at_hard_limit_ = true; }
    bool stopped_early() const { return stopped_at_hard_limit_; }

  private:
    ReportFormat& report_;
    RunSummary& summary_;
    const bool keep_passed_;
    bool stopped_at_hard_limit_ = false;
};

std::uint64_t padded_column_width(CheckTable table) {
    std::uint64_t width = 0;
    for (const CheckDescriptor* check : table) {
        if (check->report_only.name_padding == NamePadding::PadRight &&
            check->name.size() > width) {
            width = check->name.size();
        }
    }
    return width;
}

// A seed for a shuffle nobody gave one for: the wall clock in nanoseconds, wrapping at 2^64.
std::uint64_t seed_from_wall_clock() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        raise_failure_text("Failed to get system time: the wall clock is before the Unix epoch",
                           here());
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The count the run is laid out and scheduled with: --test-threads, else TEST_THREADS, else the
// processors available.
std::uint64_t worker_count(const RunSettings& settings) {
    return settings.worker_threads ? *settings.worker_threads
                                   : default_worker_count(settings.threads_variable);
}

// A value the runner cannot use stops the run at its start, with a notice at the rule it broke.
void stop_at(const MalformedVariable& fault) {
    raise_failure_text(fault.message, fault.where, fault.composed);
}

// The files asked for in the environment, named after the program.
ReportFiles report_files(const RunSettings& settings, CheckTable table) {
    ReportFiles files;
    files.log_path = settings.log_path;
    files.table = table;
    files.junit_path = settings.junit_path;
    files.json_path = settings.json_path;
    const std::span<const char* const> args = platform::process_args();
    std::string_view program = !args.empty() && args[0] != nullptr ? args[0] : "";
    if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos) {
        program.remove_prefix(slash + 1);
    }
    files.suite_name = program.empty() ? "checks" : std::string(program);
    return files;
}

}  // namespace

IoResult<bool> perform_run(const RunSettings& settings, CheckTable table,
                           const ReportFactory& report_stand_in) {
    ReportOptions options;
    options.column_width = padded_column_width(table);
    options.color = color_enabled(settings.color_mode, settings.capture_disabled);
    // Without colour the terminal's description would never be used: every write passes through
    // unchanged. Reading and decoding it is most of a short run's own work, so it is read only
    // when there is colour to write.
    // A document on standard output (JSON lines, JUnit) never colours, and stays whole whatever
    // the checks write to descriptor 1.
    const bool document =
        settings.report_kind == ReportKind::Json || settings.report_kind == ReportKind::Junit;
    const std::unique_ptr<OutputChannel> out = document ? document_stdout_channel()
                                               : options.color
                                                   ? open_output_channel(settings.terminal)
                                                   : plain_stdout_channel();
    // Asked once: the processors available can change while the run is set up, and the layout
    // must be the one the checks are scheduled with.
    const std::uint64_t workers = worker_count(settings);
    options.multi_worker = workers > 1;
    options.timing = settings.timing;
    options.show_output = settings.show_output;
    std::unique_ptr<ReportFormat> chosen =
        report_stand_in ? report_stand_in(*out, settings, options)
                        : make_report(*out, settings.report_kind, ReportPurpose::Run, options);

    RunSummary summary;
    ReportSet reports;
    if (MaybeIoError status =
            reports.open(ReportPurpose::Run, std::move(chosen), settings.log_path,
                         make_report_files(report_files(settings, table), options))) {
        return *status;
    }
    ReportFormat& report = reports.events();

    const auto started = std::chrono::steady_clock::now();

    std::vector<SelectedCheck> selected = select_checks(settings, table);
    const std::uint64_t selected_count = selected.size();
    SplitChecks split = split_benchmarks(std::move(selected), settings.run_benchmarks);
    summary.filtered_out_count = table.size() - selected_count;

    std::optional<std::uint64_t> seed = settings.order_seed;
    if (!seed && settings.shuffled_order) {
        seed = seed_from_wall_clock();
    }

    summary.total_count = selected_count;
    if (MaybeIoError status = report.run_start(summary.total_count, seed)) {
        return *status;
    }

    ScheduleOptions schedule;
    schedule.workers = workers;
    schedule.report_as_ignored = !settings.run_checks;
    schedule.stop_on_first_failure = settings.stop_on_first_failure;
    schedule.retries = settings.retries;
    schedule.retries_from_environment = settings.retries_from_environment;
    schedule.hard_limit_from_environment = settings.hard_limit_from_environment;
    schedule.slow_after = slow_notice_delay();
    schedule.reused_workers = settings.reused_workers;
    schedule.hard_limit = settings.hard_time_limit;
    if (seed) {
        shuffle_checks(*seed, split.plain);
    }
    schedule.own_limits = std::any_of(
        split.plain.begin(), split.plain.end(),
        [](const SelectedCheck& check) { return check.descriptor.marks.time_limit_ms > 0; });
    schedule.marked =
        std::any_of(split.plain.begin(), split.plain.end(), [](const SelectedCheck& check) {
            return check.descriptor.marks.retries > 0 || check.descriptor.marks.schedules_apart();
        });

    ReportingEvents loop(report, summary, settings.show_output);
    if (MaybeIoError status = run_plain_checks(settings, std::move(split.plain), schedule, loop)) {
        return *status;
    }
    if (settings.run_benchmarks) {
        if (MaybeIoError status = run_benchmarks(settings, std::move(split.benchmarks), loop)) {
            return *status;
        }
    }

    summary.run_duration = Duration::from_chrono(std::chrono::steady_clock::now() - started);

    if (!settings.stop_on_first_failure && !loop.stopped_early() &&
        summary.passed_count + summary.failed_count + summary.ignored_count +
                summary.measured_count !=
            summary.total_count) {
        raise_failure_text("the run's results do not add up to the " +
                               std::to_string(summary.total_count) + " checks it announced",
                           here(), /*composed=*/true);
    }

    return report.run_finish(summary);
}

namespace {

void write_error_line(std::string_view line) {
    write_stderr(line);
}

void write_io_error_line(const IoError& error) {
    write_error_line("error: io error when listing tests: " + error.render() + "\n");
}

// Ends the process at once. Checks abandoned by --fail-fast may still be running, so nothing
// that tears down shared state (static destructors) may run under them.
[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    _exit(status);
}

// Arguments are texts; one that is not valid UTF-8 stops the program before the parse.
std::vector<std::string> argument_texts(std::span<const char* const> args) {
    std::vector<std::string> texts;
    texts.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i] != nullptr ? args[i] : "";
        if (!is_valid_utf8(arg)) {
            raise_failure_text("argument " + std::to_string(i) +
                                   " is not valid Unicode: " + quoted(utf8_lossy(arg)),
                               here(), true);
        }
        texts.emplace_back(arg);
    }
    return texts;
}

// Whether the process ends with the entry or goes on in the program's own main.
enum class EntryEnd : std::uint8_t { EndsProcess, Returns };

// Everything the entry does with a parsed command line short of ending the process; returns the
// exit status.
int run_entry(CheckTable table, const std::vector<std::string>& args, const ParseOutcome& outcome,
              EntryEnd end) {
    mark_run_unfinished(outcome.process.premature_exit_file);
    for (const std::string& warning : outcome.warnings) {
        write_error_line(warning);
    }
    if (const auto* rejected = std::get_if<Rejected>(&outcome.result)) {
        write_error_line("error: " + rejected->message + "\n");
        return EXIT_FAILED;
    }
    if (const auto* fault = std::get_if<MalformedVariable>(&outcome.result)) {
        stop_at(*fault);
    }
    if (std::holds_alternative<HelpRequested>(outcome.result)) {
        const std::string_view program = args.empty() ? std::string_view{} : args.front();
        if (MaybeIoError status = print_help(program)) {
            // Exiting 0 after a help text that never arrived would hide the failure.
            write_error_line("error: io error when printing help: " + status->render() + "\n");
            return EXIT_FAILED;
        }
        return 0;
    }
    const Parsed& parsed = std::get<Parsed>(outcome.result);
    const RunSettings& settings = parsed.settings;
    announce_shard_support(settings.shard_status_file);

    if (settings.list_only) {
        if (MaybeIoError status = list_checks(settings, table)) {
            write_io_error_line(*status);
            return EXIT_FAILED;
        }
        return 0;
    }

    if (parsed.run_fault) {
        stop_at(*parsed.run_fault);
    }
    const bool capture = !settings.capture_disabled;
    if (capture) {
        install_capture_wrapper();
        // Threads a check starts print into its buffer; this stays so for the process's life.
        set_capture_inheritance(true);
        // So do the standard streams.
        platform::route_standard_streams();
    }
    // A check that calls exit() fails instead of ending the run (exec/process_exit.hpp).
    guard_exit_during_run();
    // A failure raised by the run itself unwinds past this point and the process ends with the
    // wrapper still in place: taking it out from a failing thread is itself a failure.
    const IoResult<bool> result = perform_run(settings, table);
    const bool passed = result.ok() && result.value() && !check_exited_after_its_result();
    // A check the run stopped without waiting for (--fail-fast, a hard time limit, the program's
    // or a check's own) may have a thread that stopped for good inside the wrapper, holding it;
    // taking the wrapper out would wait for that thread forever.
    const bool own_limits =
        std::any_of(table.begin(), table.end(),
                    [](const CheckDescriptor* check) { return check->marks.time_limit_ms > 0; });
    const bool may_have_abandoned = !passed && (settings.stop_on_first_failure ||
                                                settings.hard_time_limit.has_value() || own_limits);
    // What the checks shared goes once the report is out, unless a check may still use it.
    if (!may_have_abandoned) {
        destroy_shared_resources();
    }
    // A run that failed ends the process at once, with the wrapper still in place, unless the
    // program's own main goes on after it.
    if (capture && !may_have_abandoned && (passed || end == EntryEnd::Returns)) {
        remove_capture_wrapper();
    }
    if (!result.ok()) {
        write_io_error_line(result.error());
        return EXIT_FAILED;
    }
    return passed ? 0 : EXIT_FAILED;
}

// What both entries do: refuse clashing names, serve a child process of an isolated run, run,
// and settle the harness's premature-exit file. Returns the exit status.
int entry_status(CheckTable table, std::span<const char* const> arguments, EntryEnd end) {
    // The rows are used where they stand: a run copies only the checks it selects.
    if (const std::vector<std::string> errors = duplicate_name_errors(table); !errors.empty()) {
        for (const std::string& line : errors) {
            write_error_line(line);
        }
        return EXIT_FAILED;
    }
    std::vector<std::string> args;
    ParseOutcome outcome;
    int status = 0;
    // The runner's own failures on the main thread (a malformed variable, for instance) have
    // written their notice by the time they arrive here.
    bool raised = call_catching([&] {
                      args = argument_texts(arguments);
                      // The one read of the environment: what the process acts on is fixed from
                      // here on, whatever a check does to its variables.
                      outcome =
                          parse_command_line(args, Environment::process(), program_build_settings);
                  }).has_value();
    if (!raised) {
        const ProcessVariables& process = outcome.process;
        // Every worker gets the stack it asked for. BACKTRACE alone is left to the first notice,
        // which fixes the process's trace mode as the variable stands then.
        settle_worker_stack_size(process.min_stack);
        // A child process of an isolated run: the one check it was started for, and nothing
        // else. So is the child of a death check, in a program of either mode.
        if (const std::optional<std::string>& invoked = process.invoked_check) {
            const bool death_check =
                std::any_of(table.begin(), table.end(), [&](const CheckDescriptor* row) {
                    return row->is_death_check() && row->name == *invoked;
                });
            if (program_build_settings.abort_on_failure || death_check) {
                run_invoked_check(*invoked, table, process.notice_fd);
            }
        }
        raised = call_catching([&] { status = run_entry(table, args, outcome, end); }).has_value();
    }
    // From here on the runner, or the program's main, decides how the process ends, unless a
    // check's thread already set out to end it (a failure that cannot unwind, a crash) before the
    // run could abandon that check: then the process is that thread's to end.
    wait_for_a_check_ending_the_process();
    mark_run_finished();
    // An expectation that failed outside every check (in main, say) failed no check, so it
    // fails the program.
    if (stray_expectation_failures() != 0) {
        return EXIT_FAILED;
    }
    return raised ? EXIT_FAILED : status;
}

}  // namespace

void run_check_table(std::span<const CheckDescriptor* const> table) {
    if (const int status = entry_status(table, platform::process_args(), EntryEnd::EndsProcess);
        status != 0) {
        end_process(status);
    }
}

int run_checks_and_return(std::span<const CheckDescriptor* const> table, int argc,
                          const char* const argv[]) {
    // What main printed before goes out ahead of the report, which writes past the C library's
    // buffers.
    std::fflush(nullptr);
    const std::span<const char* const> args(
        argv, argv != nullptr && argc > 0 ? static_cast<std::size_t>(argc) : 0);
    const int status = entry_status(table, args, EntryEnd::Returns);
    // What checks printed through the C library and left in its buffers goes where it was
    // headed during the run, before standard output leads back to where it led before.
    std::fflush(nullptr);
    restore_standard_output();
    return status;
}

int run_checks_and_return(int argc, const char* const argv[]) {
    return run_checks_and_return(registered_checks(), argc, argv);
}

void run_registered_checks() {
    run_check_table(registered_checks());
}

}  // namespace tarnwick::runner
