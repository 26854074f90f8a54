#include "cli/parse.hpp"

#include <unistd.h>

#include <array>
#include <optional>
#include <string_view>

#include "base/here.hpp"
#include "base/io_error.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "cli/help.hpp"
#include "cli/option_table.hpp"
#include "cli/shard.hpp"

namespace runner {

namespace {

// What the walk over the arguments found: every occurrence of every row (with its value, empty
// for a flag) and the free arguments, both in command-line order.
struct Walk {
    std::array<std::vector<std::string>, OPTION_COUNT> occurrences;
    std::vector<std::string> free;

    const std::vector<std::string>& of(OptionId id) const {
        return occurrences[static_cast<std::size_t>(id)];
    }
    bool has(OptionId id) const { return !of(id).empty(); }
    // The value of a single-valued option, when given.
    std::optional<std::string> value(OptionId id) const {
        return has(id) ? std::optional<std::string>(of(id).front()) : std::nullopt;
    }
};

Rejected reject(std::string message) {
    return Rejected{std::move(message)};
}

Rejected unrecognized(std::string_view name) {
    return reject("Unrecognized option: '" + std::string(name) + "'");
}

// Primary names first, then the short spellings of options that also have a long one.
std::optional<std::size_t> find_option(std::string_view name) {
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

// Byte length of the character that starts `text`. The entry has rejected invalid UTF-8 before
// the parse; a stray byte still advances by one so that no input can stall the walk.
std::size_t char_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t n = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        n = 4;
    } else if (lead >= 0xE0) {
        n = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    return n <= text.size() ? n : 1;
}

class Walker {
  public:
    explicit Walker(std::span<const std::string> args) : args_(args) {}

    std::optional<Rejected> run() {
        for (next_ = 1; next_ < args_.size();) {
            const std::string& arg = args_[next_++];
            std::optional<Rejected> rejected;
            if (arg.empty() || arg == "-" || arg.front() != '-') {
                walk_.free.push_back(arg);
            } else if (arg == "--") {
                while (next_ < args_.size()) {
                    walk_.free.push_back(args_[next_++]);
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
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        std::optional<std::string_view> attached;
        if (eq != std::string_view::npos) {
            attached = body.substr(eq + 1);
        }
        return named_option(name, attached);
    }

    std::optional<Rejected> short_cluster(std::string_view chars) {
        while (!chars.empty()) {
            const std::string_view name = chars.substr(0, char_length(chars));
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
            walk_.occurrences[*index].emplace_back();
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
            walk_.occurrences[*index].emplace_back();
            return std::nullopt;
        }
        if (attached) {
            walk_.occurrences[*index].emplace_back(*attached);
        } else if (next_ < args_.size()) {
            walk_.occurrences[*index].push_back(args_[next_++]);
        } else {
            return reject("Argument to option '" + std::string(name) + "' missing");
        }
        return std::nullopt;
    }

    std::span<const std::string> args_;
    std::size_t next_ = 1;
    Walk walk_;
};

std::optional<Rejected> check_occurrences(const Walk& walk) {
    for (std::size_t i = 0; i < OPTION_COUNT; ++i) {
        const OptionRow& row = OPTION_TABLE[i];
        if (row.arity != OptionArity::Repeatable && walk.occurrences[i].size() > 1) {
            return reject("Option '" + std::string(row.primary_name()) + "' given more than once");
        }
    }
    return std::nullopt;
}

Rejected nightly_only_flag(std::string_view flag) {
    return reject("The \"" + std::string(flag) +
                  "\" flag is only accepted on the nightly compiler with -Z unstable-options");
}

// Turns the walk into settings, step by step; the first step that objects decides the message.
ParseOutcome derive_settings(const Walk& walk) {
    RunSettings s;

    bool gate_open = false;
    if (const auto z = walk.value(OptionId::Unstable)) {
        if (!env_text("ALLOW_UNSTABLE")) {
            return reject("the option `Z` is only accepted on the nightly compiler");
        }
        if (*z != "unstable-options") {
            return reject("Unrecognized option to `Z`");
        }
        gate_open = true;
    }

    if (walk.has(OptionId::ForceRunInProcess) && !gate_open) {
        return nightly_only_flag("force-run-in-process");
    }
    s.in_process_forced = walk.has(OptionId::ForceRunInProcess);

    if (!gate_open) {
        if (walk.has(OptionId::ExcludeShouldPanic)) {
            return nightly_only_flag("exclude-should-panic");
        }
        if (walk.has(OptionId::FailFast)) {
            return nightly_only_flag("fail-fast");
        }
    }
    s.skip_expected_failures = walk.has(OptionId::ExcludeShouldPanic);
    s.stop_on_first_failure = walk.has(OptionId::FailFast);

    const bool report_time = walk.has(OptionId::ReportTime);
    const bool ensure_time = walk.has(OptionId::EnsureTime);
    if (!gate_open) {
        if (report_time) {
            return nightly_only_flag("report-time");
        }
        if (ensure_time) {
            return nightly_only_flag("ensure-time");
        }
    } else if (report_time || ensure_time) {
        s.timing = build_timing_settings(ensure_time);
    }

    if (!gate_open) {
        if (walk.has(OptionId::Shuffle)) {
            return nightly_only_flag("shuffle");
        }
    } else {
        s.shuffled_order = walk.has(OptionId::Shuffle) || env_flag_on("TEST_SHUFFLE");
    }

    if (const auto seed = walk.value(OptionId::ShuffleSeed)) {
        if (!gate_open) {
            return reject(
                "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
                "unstable-options");
        }
        const auto number = parse_decimal_u64(*seed);
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return reject("argument for --shuffle-seed must be a number (error: " +
                          std::string(reason_text(*error)) + ")");
        }
        s.order_seed = std::get<std::uint64_t>(number);
    } else if (gate_open) {
        if (const auto text = env_text("TEST_SHUFFLE_SEED")) {
            const auto number = parse_decimal_u64(*text);
            if (!std::holds_alternative<std::uint64_t>(number)) {
                raise_failure_text("TEST_SHUFFLE_SEED is `" + *text + "`, should be a number.",
                                   here(), /*composed=*/true);
            }
            s.order_seed = std::get<std::uint64_t>(number);
        }
    }

    s.exact_match = walk.has(OptionId::Exact);
    s.list_only = walk.has(OptionId::List);
    s.run_benchmarks = walk.has(OptionId::Bench);
    s.skip_filters = walk.of(OptionId::Skip);
    s.run_checks = !(walk.has(OptionId::Bench) && !walk.has(OptionId::Test));

    s.log_path = walk.value(OptionId::Logfile);

    const bool include_ignored = walk.has(OptionId::IncludeIgnored);
    const bool only_ignored = walk.has(OptionId::Ignored);
    if (include_ignored && only_ignored) {
        return reject("the options --include-ignored and --ignored are mutually exclusive");
    }
    s.ignored_selection = include_ignored ? IgnoredSelection::Include
                          : only_ignored  ? IgnoredSelection::Only
                                          : IgnoredSelection::Exclude;

    s.name_filters = walk.free;

    s.capture_disabled = walk.has(OptionId::Nocapture) || walk.has(OptionId::NoCapture) ||
                         env_flag_on("TEST_NOCAPTURE");

    if (const auto threads = walk.value(OptionId::TestThreads)) {
        const auto number = parse_decimal_u64(*threads);
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return reject("argument for --test-threads must be a number > 0 (error: " +
                          std::string(reason_text(*error)) + ")");
        }
        if (std::get<std::uint64_t>(number) == 0) {
            return reject("argument for --test-threads must not be 0");
        }
        s.worker_threads = std::get<std::uint64_t>(number);
    }

    if (const auto color = walk.value(OptionId::Color)) {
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

    if (const auto format = walk.value(OptionId::Format)) {
        if (*format == "pretty") {
            s.report_kind = ReportKind::Pretty;
        } else if (*format == "terse") {
            s.report_kind = ReportKind::Terse;
        } else if (*format == "json" || *format == "junit") {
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
        s.report_kind = walk.has(OptionId::Quiet) ? ReportKind::Terse : ReportKind::Pretty;
    }

    s.show_output = walk.has(OptionId::ShowOutput);

    if (s.log_path) {
        // The warning has no line break of its own: the next diagnostic continues the line.
        (void)write_all(STDERR_FILENO, "warning: `--logfile` is deprecated");
    }
    return Parsed{std::move(s)};
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args) {
    Walker walker(args);
    if (auto rejected = walker.run()) {
        return *rejected;
    }
    const Walk walk = walker.take();
    if (auto rejected = check_occurrences(walk)) {
        return *rejected;
    }
    if (walk.has(OptionId::Help)) {
        const std::string_view program = args.empty() ? std::string_view{} : args.front();
        if (auto error = print_help(program)) {
            // Exiting 0 after a help text that never arrived would hide the failure.
            return reject("io error when printing help: " + error->render());
        }
        return HelpShown{};
    }
    ParseOutcome outcome = derive_settings(walk);
    if (auto* parsed = std::get_if<Parsed>(&outcome)) {
        parsed->settings.shard = read_shard_settings();
        announce_shard_support();
    }
    return outcome;
}

}  // namespace runner
