#include "cli/parse.hpp"

#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/here.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "cli/option_table.hpp"
#include "cli/shard.hpp"
#include "model/hard_limit.hpp"
#include "model/retries.hpp"

namespace tarnwick::runner {

namespace {

// What the walk over the arguments found: what each option recorded, how often each row
// occurred (in table order) and the free arguments in command-line order.
struct Walk {
    GivenOptions given;
    // Counted during the walk but judged after it, so `--ignored --ignored --bogus` is refused for
    // the unknown option, not for the repeat.
    std::array<std::size_t, OPTION_COUNT> occurrences{};
};

Rejected reject(std::string message) {
    return Rejected{std::move(message)};
}

Rejected unrecognized(std::string_view name) {
    return reject("Unrecognized option: '" + std::string(name) + "'");
}

// Primary names first, then the short spellings of options that also have a long one.
std::optional<std::size_t> find_option(std::string_view name) {
    // Names arrive without their dashes and both spellings share this lookup, so a short form
    // behind two dashes finds its row too.
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        if (OPTION_TABLE[i].primary_name() == name) {
            return i;
        }
    }
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTION_TABLE[i];
        if (!row.long_form.empty() && !row.short_form.empty() && row.short_form == name) {
            return i;
        }
    }
    return std::nullopt;
}

// Goes over the arguments once, from front to back. next_ is the first argument not yet consumed,
// shared by run() and named_option() so that an option can take the argument after it as its
// value. The arguments are viewed, not copied, and must outlive the walker.
class Walker {
  public:
    explicit Walker(std::span<const std::string> args) : args_(args) {}

    std::optional<Rejected> run() {
        // Index 0 is the program name. The header has no increment because the body advances next_
        // by as many arguments as it uses; an empty vector ends the loop at once.
        for (next_ = 1; next_ < args_.size();) {
            const std::string& arg = args_[next_++];
            std::optional<Rejected> rejected;
            // The empty test comes before front(), which needs at least one character. A lone dash
            // counts as a free argument.
            if (arg.empty() || arg == "-" || arg.front() != '-') {
                walk_.given.free.push_back(arg);
            } else if (arg == "--") {
                // Everything after the marker is free, even text that looks like an option; the
                // marker itself is dropped.
                while (next_ < args_.size()) {
                    walk_.given.free.push_back(args_[next_++]);
                }
            } else if (arg.starts_with("--")) {
                rejected = long_option(std::string_view(arg).substr(2));
            } else {
                rejected = short_cluster(std::string_view(arg).substr(1));
            }
            if (rejected) {
                return rejected;
            }
        }
        return std::nullopt;
    }

    Walk take() { return std::move(walk_); }

  private:
    std::optional<Rejected> long_option(std::string_view body) {
        // Only the first equals sign splits, so `--logfile=a=b` names logfile with the value a=b.
        // Without one, eq is npos and the name is the whole body.
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        std::optional<std::string_view> attached;
        if (eq != std::string_view::npos) {
            // May be empty: `--color=` attaches an empty value, which is not the same as none, so
            // the next argument is left alone.
            attached = body.substr(eq + 1);
        }
        return named_option(name, attached);
    }

    // Takes flags one character at a time until the cluster ends or an option wants a value. With
    // a flag a and a value option b, `-abc` records a, then b with the value c, while `-ab` takes
    // the next argument for b. An equals sign is not special here: `-b=c` gives the value =c.
    std::optional<Rejected> short_cluster(std::string_view chars) {
        while (!chars.empty()) {
            // The entry has refused invalid UTF-8 before the parse.
            const std::string_view name = chars.substr(0, utf8_step(chars).length);
            // name views the argument itself, so shortening chars leaves it intact. It spans a
            // whole character, which keeps a multi-byte one unbroken in the message.
            chars.remove_prefix(name.size());
            const auto index = find_option(name);
            if (!index) {
                return unrecognized(name);
            }
            if (OPTION_TABLE[*index].takes_value()) {
                // The rest of the cluster, if any, is the value.
                std::optional<std::string_view> attached;
                if (!chars.empty()) {
                    attached = chars;
                }
                return named_option(name, attached);
            }
            record(*index, {});
        }
        return std::nullopt;
    }

    std::optional<Rejected> named_option(std::string_view name,
                                         std::optional<std::string_view> attached) {
        const auto index = find_option(name);
        if (!index) {
            return unrecognized(name);
        }
        const OptionRow& row = OPTION_TABLE[*index];
        if (!row.takes_value()) {
            if (attached) {
                return reject("Option '" + std::string(name) + "' does not take an argument");
            }
            record(*index, {});
            return std::nullopt;
        }
        if (attached) {
            record(*index, *attached);
        } else if (next_ < args_.size()) {
            // Taken whatever it looks like: `--color --ignored` records --ignored as the colour.
            // Advancing next_ keeps run() from reading it a second time.
            record(*index, args_[next_++]);
        } else {
            return reject("Argument to option '" + std::string(name) + "' missing");
        }
        return std::nullopt;
    }

    // The one place that counts and records, which keeps occurrences in step with given. Flags
    // pass an empty value.
    void record(std::size_t index, std::string_view value) {
        ++walk_.occurrences[index];
        OPTION_TABLE[index].record(walk_.given, value);
    }

    std::span<const std::string> args_;
    std::size_t next_ = 1;
    Walk walk_;
};

// Both spellings of an option share a row, so one of each counts as two. With several repeats,
// table order decides which is named, not the command line.
std::optional<Rejected> check_occurrences(const Walk& walk) {
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTION_TABLE[i];
        if (row.arity != OptionArity::Repeatable && walk.occurrences[i] > 1) {
            return reject("Option '" + std::string(row.primary_name()) + "' given more than once");
        }
    }
    return std::nullopt;
}

Rejected nightly_only_flag(std::string_view flag) {
    return reject("The \"" + std::string(flag) +
                  "\" flag is only accepted on the nightly compiler with -Z unstable-options");
}

// What stops the parse at a step: a command line that is refused, or a variable the entry
// raises a failure for.
using Objection = std::variant<Rejected, MalformedVariable>;
using StepOutcome = std::optional<Objection>;

// The variant in ParseOutcome has more alternatives than Objection, so the held one is taken out
// and moved across. The stated return type matters: std::visit needs the same one for both
// alternatives.
ParseOutcome objected(Objection objection) {
    return {
        {},
        std::visit(
            [](auto&& o) -> decltype(ParseOutcome::result) { return std::forward<decltype(o)>(o); },
            std::move(objection))};
}

// Whether the unstable options are open: by the program's build, or by -Z unstable-options with
// ALLOW_UNSTABLE set.
[[nodiscard]] std::variant<bool, Rejected> unstable_gate(const GivenOptions& given,
                                                         const Environment& env,
                                                         bool gate_open_by_default) {
    if (!given.unstable) {
        return gate_open_by_default;
    }
    // Asked before the value is looked at: with the gate closed and the variable absent, any -Z
    // gets this message, whatever follows it.
    if (!gate_open_by_default && !env.text(env::ALLOW_UNSTABLE)) {
        return reject("the option `Z` is only accepted on the nightly compiler");
    }
    if (*given.unstable != "unstable-options") {
        return reject("Unrecognized option to `Z`");
    }
    return true;
}

// Where checks run, whether those expected to fail are left out, and whether the first failure
// ends the run: unstable options all.
[[nodiscard]] StepOutcome derive_failure_handling(const GivenOptions& given, bool gate_open,
                                                  RunSettings& s) {
    if (given.force_run_in_process && !gate_open) {
        return nightly_only_flag("force-run-in-process");
    }
    s.in_process_forced = given.force_run_in_process;
    if (!gate_open) {
        if (given.exclude_should_panic) {
            return nightly_only_flag("exclude-should-panic");
        }
        if (given.fail_fast) {
            return nightly_only_flag("fail-fast");
        }
    }
    // Past the checks above, either the gate is open or both flags are off, so the values can be
    // copied as they are.
    s.skip_expected_failures = given.exclude_should_panic;
    s.stop_on_first_failure = given.fail_fast;
    return std::nullopt;
}

// Whether checks are timed, and the thresholds they are held to.
[[nodiscard]] StepOutcome derive_timing(const GivenOptions& given, const Environment& env,
                                        bool gate_open, RunSettings& s) {
    if (!gate_open) {
        if (given.report_time) {
            return nightly_only_flag("report-time");
        }
        if (given.ensure_time) {
            return nightly_only_flag("ensure-time");
        }
    } else if (given.report_time || given.ensure_time) {
        // Either flag turns timing on, and the second also goes into the settings builder. The
        // environment is handed over only here, so this step cannot fail on a variable when
        // neither flag was given.
        auto timing = build_timing_settings(env, given.ensure_time);
        if (auto* fault = std::get_if<MalformedVariable>(&timing)) {
            return std::move(*fault);
        }
        s.timing = std::get<TimingSettings>(timing);
    }
    return std::nullopt;
}

// Whether the checks run shuffled, and with which seed.
[[nodiscard]] StepOutcome derive_order(const GivenOptions& given, const Environment& env,
                                       bool gate_open, RunSettings& s) {
    if (!gate_open) {
        if (given.shuffle) {
            return nightly_only_flag("shuffle");
        }
    } else {
        // A closed gate refuses the option but passes over TEST_SHUFFLE in silence, leaving the
        // setting at its default.
        s.shuffled_order = given.shuffle || env.flag_on(env::TEST_SHUFFLE);
    }

    // The option wins over TEST_SHUFFLE_SEED, which is then not read, so a malformed value there
    // goes unnoticed. A seed does not turn shuffling on; that was settled above.
    if (given.shuffle_seed) {
        if (!gate_open) {
            return reject(
                "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
                "unstable-options");
        }
        const auto number = parse_decimal_u64(*given.shuffle_seed);
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return reject("argument for --shuffle-seed must be a number (error: " +
                          std::string(reason_text(*error)) + ")");
        }
        s.order_seed = std::get<std::uint64_t>(number);
    } else if (gate_open) {
        if (const auto text = env.text(env::TEST_SHUFFLE_SEED)) {
            const auto number = parse_decimal_u64(*text);
            if (!std::holds_alternative<std::uint64_t>(number)) {
                return MalformedVariable{
                    "TEST_SHUFFLE_SEED is `" + *text + "`, should be a number.", here(),
                    /*composed=*/true};
            }
            s.order_seed = std::get<std::uint64_t>(number);
        }
    }
    return std::nullopt;
}

// Which checks are chosen, and whether they are listed, run or benchmarked.
[[nodiscard]] StepOutcome derive_selection(const GivenOptions& given, RunSettings& s) {
    s.exact_match = given.exact;
    s.list_only = given.list;
    s.run_benchmarks = given.bench;
    s.skip_filters = given.skip;
    // Off only for bench without test: bench alone gives false, bench with test gives true, and so
    // does neither of them.
    s.run_checks = !(given.bench && !given.test);
    if (given.include_ignored && given.ignored) {
        return reject("the options --include-ignored and --ignored are mutually exclusive");
    }
    s.ignored_selection = given.include_ignored ? IgnoredSelection::Include
                          : given.ignored       ? IgnoredSelection::Only
                                                : IgnoredSelection::Exclude;
    s.name_filters = given.free;
    return std::nullopt;
}

// Without the option the default in RunSettings stands. Zero parses as a number, so it needs its
// own refusal after the parse: `x` fails with the parser's reason, `0` with the second message.
[[nodiscard]] StepOutcome derive_worker_threads(const GivenOptions& given, RunSettings& s) {
    if (!given.test_threads) {
        return std::nullopt;
    }
    const auto number = parse_decimal_u64(*given.test_threads);
    if (const auto* error = std::get_if<NumberError>(&number)) {
        return reject("argument for --test-threads must be a number > 0 (error: " +
                      std::string(reason_text(*error)) + ")");
    }
    if (std::get<std::uint64_t>(number) == 0) {
        return reject("argument for --test-threads must not be 0");
    }
    s.worker_threads = std::get<std::uint64_t>(number);
    return std::nullopt;
}

// What the run writes and where: capture, colour, the report format, the output of checks that
// passed and the log file.
[[nodiscard]] StepOutcome derive_output(const GivenOptions& given, const Environment& env,
                                        bool gate_open, RunSettings& s) {
    // Any one of the three is enough, and the variable counts even with a closed gate, unlike
    // TEST_SHUFFLE.
    s.capture_disabled = given.nocapture || given.no_capture || env.flag_on(env::TEST_NOCAPTURE);

    if (const auto& color = given.color) {
        if (*color == "auto") {
            s.color_mode = ColorMode::Auto;
        } else if (*color == "always") {
            s.color_mode = ColorMode::Always;
        } else if (*color == "never") {
            s.color_mode = ColorMode::Never;
        } else {
            return reject("argument for --color must be auto, always, or never (was " + *color +
                          ")");
        }
    }

    if (const auto& format = given.format) {
        if (*format == "pretty") {
            s.report_kind = ReportKind::Pretty;
        } else if (*format == "terse") {
            s.report_kind = ReportKind::Terse;
        } else if (*format == "json" || *format == "junit") {
            // The gate is tested only for a format that exists, so a misspelt one gets the message
            // listing the choices even when the gate is closed.
            if (!gate_open) {
                return reject("The \"" + *format +
                              "\" format is only accepted on the nightly compiler with -Z "
                              "unstable-options");
            }
            s.report_kind = *format == "json" ? ReportKind::Json : ReportKind::Junit;
        } else {
            return reject("argument for --format must be pretty, terse, json or junit (was " +
                          *format + ")");
        }
    } else {
        // quiet counts only when no format is named: with `--format pretty` it has no effect on
        // the kind.
        s.report_kind = given.quiet ? ReportKind::Terse : ReportKind::Pretty;
    }

    s.show_output = given.show_output;
    s.log_path = given.logfile;
    return std::nullopt;
}

// What a test harness asks through the environment: this machine's share of a sharded run and
// its own filter.
[[nodiscard]] std::optional<MalformedVariable> derive_harness_requests(const Environment& env,
                                                                       RunSettings& s) {
    auto shard = read_shard_settings(env);
    if (auto* fault = std::get_if<MalformedVariable>(&shard)) {
        return std::move(*fault);
    }
    s.shard = std::get<std::optional<ShardSettings>>(shard);
    s.harness_filter = env.text(env::TESTBRIDGE_TEST_ONLY);
    return std::nullopt;
}

// A report file's path; an empty value asks for no file, as an unset one does, so that a CI
// template can leave it blank.
std::optional<std::string> report_file_path(const Environment& env, const char* variable) {
    std::optional<std::string> path = env.text(variable);
    if (path && path->empty()) {
        path.reset();
    }
    return path;
}

// TEST_THREADS, when set: a count of at least one.
[[nodiscard]] VariableResult<std::optional<std::uint64_t>> read_thread_count(
    const Environment& env) {
    const std::optional<std::string> value = env.text(env::TEST_THREADS);
    if (!value) {
        return std::optional<std::uint64_t>{};
    }
    const std::optional<std::uint64_t> count = decimal_u64(*value);
    if (!count || *count < 1) {
        return MalformedVariable{"TEST_THREADS is `" + *value + "`, should be a positive integer.",
                                 here(), /*composed=*/true};
    }
    return count;
}

template <class T>
[[nodiscard]] std::optional<MalformedVariable> take(VariableResult<T> result, T& into) {
    if (auto* fault = std::get_if<MalformedVariable>(&result)) {
        return std::move(*fault);
    }
    into = std::get<T>(std::move(result));
    return std::nullopt;
}

// What a run takes from the program's build and from the environment beyond the options: read
// with the command line, so that nothing is read once checks run. A value that cannot be used
// stops a run, not a listing, which needs none of them; the first such value, in the order the
// run would act on them, is the one reported.
[[nodiscard]] std::optional<MalformedVariable> derive_run_environment(const Environment& env,
                                                                      const BuildSettings& build,
                                                                      RunSettings& s) {
    s.child_process_per_check = build.abort_on_failure;
    s.hard_limit_from_environment = env.text(env::TARNWICK_HARD_TIME_LIMIT).has_value();
    s.retries_from_environment = env.text(env::TARNWICK_RETRIES).has_value();
    s.junit_path = report_file_path(env, env::XML_OUTPUT_FILE);
    s.json_path = report_file_path(env, env::TARNWICK_JSON_FILE);
    s.shard_status_file = env.text(env::TEST_SHARD_STATUS_FILE);
    s.terminal.term = env.text(env::TERM);
    if (const char* terminfo = env.raw(env::TERMINFO)) {
        s.terminal.terminfo = std::string(terminfo);
    }
    s.terminal.terminfo_dirs = env.text(env::TERMINFO_DIRS);
    if (const char* home = env.raw(env::HOME); home != nullptr && *home != '\0') {
        s.terminal.home = std::string(home);
    }
    const char* msyscon = env.raw(env::MSYSCON);
    s.terminal.mintty = msyscon != nullptr && std::string_view(msyscon) == "mintty.exe";
    if (const char* path = env.raw(env::PATH)) {
        s.search_path = std::string(path);
    }
    s.child_environment = std::make_shared<const std::vector<std::string>>(
        env.entries_except({env::TEST_INVOKE, env::TEST_BENCH_BENCHMARKS, env::TEST_NOTICE_FD}));

    std::optional<MalformedVariable> fault =
        take(resolve_hard_time_limit(build, env), s.hard_time_limit);
    if (!fault) {
        fault = take(resolve_retries(build, env), s.retries);
    }
    if (!fault) {
        std::optional<bool> reused;
        fault = take(env.own_switch(env::TARNWICK_REUSED_WORKERS), reused);
        s.reused_workers = reused.value_or(build.reused_workers);
    }
    // With --test-threads given, TEST_THREADS is never read.
    if (!fault && !s.worker_threads) {
        fault = take(read_thread_count(env), s.threads_variable);
    }
    return fault;
}

// Turns what was given into settings, step by step; the first step that objects decides the
// outcome. The only warning comes after the command line's steps, so a command line that is
// refused has none.
ParseOutcome derive_settings(const GivenOptions& given, const Environment& env,
                             const BuildSettings& build, std::string program_path) {
    const std::variant<bool, Rejected> gate = unstable_gate(given, env, build.unstable_gate_open);
    if (const auto* rejected = std::get_if<Rejected>(&gate)) {
        return {{}, *rejected};
    }
    const bool gate_open = std::get<bool>(gate);

    RunSettings s;
    s.program_path = std::move(program_path);
    if (StepOutcome objection = derive_failure_handling(given, gate_open, s)) {
        return objected(std::move(*objection));
    }
    if (StepOutcome objection = derive_timing(given, env, gate_open, s)) {
        return objected(std::move(*objection));
    }
    if (StepOutcome objection = derive_order(given, env, gate_open, s)) {
        return objected(std::move(*objection));
    }
    if (StepOutcome objection = derive_selection(given, s)) {
        return objected(std::move(*objection));
    }
    if (StepOutcome objection = derive_worker_threads(given, s)) {
        return objected(std::move(*objection));
    }
    if (StepOutcome objection = derive_output(given, env, gate_open, s)) {
        return objected(std::move(*objection));
    }

    ParseOutcome outcome;
    if (s.log_path) {
        // No line break of its own: the next diagnostic continues the line.
        outcome.warnings.emplace_back("warning: `--logfile` is deprecated");
    }
    // Read last, once the command line stands; a malformed variable here follows the warning.
    if (std::optional<MalformedVariable> fault = derive_harness_requests(env, s)) {
        outcome.result = std::move(*fault);
        return outcome;
    }
    std::optional<MalformedVariable> run_fault = derive_run_environment(env, build, s);
    outcome.result = Parsed{std::move(s), std::move(run_fault)};
    return outcome;
}

ParseOutcome parse_arguments(std::span<const std::string> args, const Environment& env,
                             const BuildSettings& build) {
    Walker walker(args);
    if (auto rejected = walker.run()) {
        return {{}, std::move(*rejected)};
    }
    const Walk walk = walker.take();
    if (auto rejected = check_occurrences(walk)) {
        return {{}, std::move(*rejected)};
    }
    if (walk.given.help) {
        return {{}, HelpRequested{}};
    }
    return derive_settings(walk.given, env, build, args.empty() ? std::string() : args.front());
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args, const Environment& env,
                                const BuildSettings& build) {
    ParseOutcome outcome = parse_arguments(args, env, build);
    ProcessVariables& process = outcome.process;
    if (const char* invoked = env.raw(env::TEST_INVOKE)) {
        process.invoked_check = std::string(invoked);
    }
    if (const auto text = env.text(env::TEST_NOTICE_FD)) {
        if (const auto fd = decimal_u64(*text); fd && *fd <= static_cast<std::uint64_t>(INT_MAX)) {
            process.notice_fd = static_cast<int>(*fd);
        }
    }
    process.premature_exit_file = env.text(env::TEST_PREMATURE_EXIT_FILE);
    if (const auto text = env.text(env::MIN_STACK)) {
        process.min_stack = decimal_u64(*text);
    }
    return outcome;
}

}  // namespace tarnwick::runner
