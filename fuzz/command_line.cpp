// Parses arbitrary argument vectors under arbitrary values of the environment variables the
// parse consults. Whatever the user types, the parse must end in settings, the help text, a
// rejection with one of its messages, or (for the malformed variables it reads) a malformed
// variable, and never raise; its only warning is the --logfile one; no unstable setting may
// come out while the unstable gate cannot be open; and a variable only a run uses is either
// taken within its bounds or refused with its own message.
//
// Input: two bytes, little-endian, saying which variables are set (bit i for VARIABLES[i]),
// then NUL-separated elements: the values of the set variables in order, then the arguments
// after the program name.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "cli/parse.hpp"
#include "failure/catch.hpp"
#include "fuzz_target.hpp"

namespace {

constexpr std::array<const char*, 13> VARIABLES = {
    "ALLOW_UNSTABLE",    "TEST_SHUFFLE",
    "TEST_SHUFFLE_SEED", "TEST_NOCAPTURE",
    "TEST_TIME_UNIT",    "TEST_TIME_INTEGRATION",
    "TEST_TIME_DOCTEST", "TEST_TOTAL_SHARDS",
    "TEST_SHARD_INDEX",  "TARNWICK_HARD_TIME_LIMIT",
    "TARNWICK_RETRIES",  "TARNWICK_REUSED_WORKERS",
    "TEST_THREADS",
};
// Read only once the unstable gate is open.
bool is_gated_variable(std::size_t i) {
    return i == 2 || (i >= 4 && i <= 6);
}
bool is_shard_variable(std::size_t i) {
    return i == 7 || i == 8;
}
// Read for a run only, after the command line stands.
bool is_run_variable(std::size_t i) {
    return i >= 9;
}

// Every message a variable only a run uses can be refused with.
bool known_run_fault(std::string_view message) {
    if (message.starts_with("TEST_THREADS is `")) {
        return message.ends_with("`, should be a positive integer.");
    }
    if (!message.starts_with("invalid value \"")) {
        return false;
    }
    return message.find("\" for TARNWICK_HARD_TIME_LIMIT: expected a whole number of seconds") !=
               std::string_view::npos ||
           message.find("\" for TARNWICK_RETRIES: expected a whole number of runs from 0 to 100") !=
               std::string_view::npos ||
           message.find(
               "\" for TARNWICK_REUSED_WORKERS: expected 1, true, yes or on, or 0, false, "
               "no, off or nothing") != std::string_view::npos;
}

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "command line: %s %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// Every rejection text the parse has, as the part before and the part after its one variable.
bool known_rejection(std::string_view message) {
    struct Form {
        std::string_view head;
        std::string_view tail;
    };
    static constexpr std::array<Form, 15> FORMS = {{
        {"Unrecognized option: '", "'"},
        {"Option '", "' does not take an argument"},
        {"Argument to option '", "' missing"},
        {"Option '", "' given more than once"},
        {"the option `Z` is only accepted on the nightly compiler", ""},
        {"Unrecognized option to `Z`", ""},
        {"The \"", "\" flag is only accepted on the nightly compiler with -Z unstable-options"},
        {"The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
         "unstable-options",
         ""},
        {"argument for --shuffle-seed must be a number (error: ", ")"},
        {"the options --include-ignored and --ignored are mutually exclusive", ""},
        {"argument for --test-threads must be a number > 0 (error: ", ")"},
        {"argument for --test-threads must not be 0", ""},
        {"argument for --color must be auto, always, or never (was ", ")"},
        {"The \"", "\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {"argument for --format must be pretty, terse, json or junit (was ", ")"},
    }};
    return std::any_of(FORMS.begin(), FORMS.end(), [message](const Form& form) {
        if (form.tail.empty() && !form.head.ends_with(": ")) {
            return message == form.head;
        }
        return message.size() >= form.head.size() + form.tail.size() &&
               message.starts_with(form.head) && message.ends_with(form.tail);
    });
}

// A value the parse hands on must come from the command line: a whole argument or what
// follows an option's name inside one.
bool from_arguments(const std::string& value, const std::vector<std::string>& args) {
    return std::any_of(args.begin() + 1, args.end(),
                       [&value](const std::string& arg) { return arg.ends_with(value); });
}

void check_settings(const tarnwick::runner::RunSettings& s, const std::vector<std::string>& args,
                    bool gate_possible, bool shard_set) {
    if (s.shard && (!shard_set || s.shard->index >= s.shard->total)) {
        fail("a part of the run without the sharding variables, or outside the parts");
    }
    if (!gate_possible && (s.report_kind == tarnwick::runner::ReportKind::Json ||
                           s.report_kind == tarnwick::runner::ReportKind::Junit || s.timing ||
                           s.shuffled_order || s.order_seed || s.stop_on_first_failure ||
                           s.skip_expected_failures || s.in_process_forced)) {
        fail("an unstable setting without ALLOW_UNSTABLE");
    }
    if (s.worker_threads && *s.worker_threads == 0) {
        fail("zero worker threads accepted");
    }
    for (const std::string& filter : s.name_filters) {
        if (std::find(args.begin() + 1, args.end(), filter) == args.end()) {
            fail("a name filter that is no argument", filter);
        }
    }
    for (const std::string& skip : s.skip_filters) {
        if (!from_arguments(skip, args)) {
            fail("a skip filter not taken from the arguments", skip);
        }
    }
    if (s.log_path && !from_arguments(*s.log_path, args)) {
        fail("a log path not taken from the arguments", *s.log_path);
    }
}

std::vector<std::string_view> split_elements(std::string_view bytes) {
    std::vector<std::string_view> out;
    if (bytes.empty()) {
        return out;
    }
    for (;;) {
        const std::size_t nul = bytes.find('\0');
        out.push_back(bytes.substr(0, nul));
        if (nul == std::string_view::npos) {
            return out;
        }
        bytes.remove_prefix(nul + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const unsigned set_mask = data[0] | static_cast<unsigned>(data[1] << 8);
    std::vector<std::string_view> elements =
        split_elements(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

    std::size_t next = 0;
    bool gated_set = false;
    bool shard_set = false;
    bool run_set = false;
    tarnwick::runner::Environment::Variables variables;
    for (std::size_t i = 0; i < VARIABLES.size(); ++i) {
        if ((set_mask >> i & 1) == 0) {
            continue;
        }
        variables[VARIABLES[i]] =
            std::string(next < elements.size() ? elements[next++] : std::string_view{});
        gated_set = gated_set || is_gated_variable(i);
        shard_set = shard_set || is_shard_variable(i);
        run_set = run_set || is_run_variable(i);
    }
    std::vector<std::string> args{"diag_fellmoor"};
    for (; next < elements.size(); ++next) {
        args.emplace_back(elements[next]);
    }
    const tarnwick::runner::Environment env = tarnwick::runner::Environment::of(variables);
    const bool gate_possible = env.text("ALLOW_UNSTABLE").has_value();

    std::optional<tarnwick::runner::ParseOutcome> outcome;
    const std::optional<tarnwick::runner::FailurePayload> failure = tarnwick::runner::call_catching(
        [&] { outcome = tarnwick::runner::parse_command_line(args, env); });
    if (failure) {
        fail("the parse raised", failure->text.value_or(failure->type_name));
    }
    if (!outcome) {
        fail("the parse neither returned nor raised");
    }
    for (const std::string& warning : outcome->warnings) {
        if (warning != "warning: `--logfile` is deprecated") {
            fail("an unknown warning", warning);
        }
    }
    if (const auto* malformed =
            std::get_if<tarnwick::runner::MalformedVariable>(&outcome->result)) {
        // Only the shuffle seed and the time thresholds (once the gate is open) and the sharding
        // variables can be malformed.
        const std::string& text = malformed->message;
        if (!((gate_possible && gated_set) || shard_set)) {
            fail("a malformed variable where none can be read", text);
        }
        if (!text.starts_with("TEST_SHUFFLE_SEED is `") &&
            !text.starts_with("Duration variable TEST_TIME_") &&
            !text.starts_with("Duration value in variable TEST_TIME_") &&
            !(text.starts_with("invalid value \"") &&
              (text.find("\" for TEST_TOTAL_SHARDS: expected ") != std::string::npos ||
               text.find("\" for TEST_SHARD_INDEX: expected ") != std::string::npos)) &&
            text != "Test execution warn time should be less or equal to the critical time") {
            fail("a malformed variable with an unknown message", text);
        }
    } else if (const auto* rejected = std::get_if<tarnwick::runner::Rejected>(&outcome->result)) {
        if (!known_rejection(rejected->message)) {
            fail("unknown rejection", rejected->message);
        }
    } else if (const auto* parsed = std::get_if<tarnwick::runner::Parsed>(&outcome->result)) {
        check_settings(parsed->settings, args, gate_possible, shard_set);
        if (const auto& fault = parsed->run_fault) {
            if (!run_set) {
                fail("a run's variable refused where none is set", fault->message);
            }
            if (!known_run_fault(fault->message)) {
                fail("a run's variable refused with an unknown message", fault->message);
            }
        } else if (parsed->settings.retries > 100 ||
                   (parsed->settings.threads_variable && *parsed->settings.threads_variable == 0)) {
            fail("a run's variable taken out of its bounds");
        }
    }
    return 0;
}
