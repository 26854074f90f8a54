// The runner's hot paths in-process: the command-line parse, value rendering for failure
// messages, and each report format writing a whole run to a channel that discards the bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "cli/parse.hpp"
#include "model/result.hpp"
#include "report/escape.hpp"
#include "report/report_format.hpp"
#include "tarnwick/runner/render.hpp"
#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace {

using namespace tarnwick::runner;

// Counts what a report writes and drops it, so that the figures are the formats' own work.
class NullChannel final : public OutputChannel {
  public:
    // Reports success for any bytes, so no report can fail because of this channel. Only the
    // length is used, and the bytes are neither copied nor read.
    MaybeIoError write(std::string_view bytes) override {
        written_ += bytes.size();
        return std::nullopt;
    }
    MaybeIoError flush() override { return std::nullopt; }
    std::uint64_t written() const { return written_; }

  private:
    // Never reset, so it grows over all the reports written to one channel.
    std::uint64_t written_ = 0;
};

// ---- parse ----

void parse_bench(benchmark::State& state, std::vector<std::string> args) {
    // The unstable options need the gate's variable; the thresholds keep their defaults.
    const Environment::Variables variables{{env::ALLOW_UNSTABLE, "1"}};
    // Built once, before the timed loop, so the figures cover the parse alone.
    const Environment environment = Environment::of(variables);
    for (auto _ : state) {
        ParseOutcome outcome = parse_command_line(args, environment);
        // Without this test, a command line that stopped being accepted would go on being timed,
        // and the figure would be that of the refusal. The break is needed because SkipWithError
        // does not leave a range-based loop by itself.
        if (!std::holds_alternative<Parsed>(outcome.result)) {
            state.SkipWithError("the command line was not accepted");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK_CAPTURE(parse_bench, no_arguments, std::vector<std::string>{"diag_fellmoor"});
// Both spellings of an option's value are here: "--skip" with the value as the next argument, and
// "--skip=identity" in one argument.
BENCHMARK_CAPTURE(parse_bench, filters_and_skips,
                  std::vector<std::string>{"diag_fellmoor", "--test-threads", "2", "--skip",
                                           "noise", "--skip=identity", "--exact", "-q",
                                           "public_constants_have_expected_values",
                                           "public_types_construct_and_compare"});
BENCHMARK_CAPTURE(parse_bench, unstable_options,
                  std::vector<std::string>{"diag_fellmoor", "-Zunstable-options", "--format=json",
                                           "--report-time", "--shuffle-seed", "42", "--fail-fast",
                                           "--show-output", "--color", "never"});

// ---- rendering ----

void render_unsigned_bench(benchmark::State& state) {
    std::uint32_t value = 2131657273u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render(value));
        // Changes the input for each call. Should it ever pass the largest 32-bit value it wraps
        // to zero, which is well defined for an unsigned type.
        ++value;
    }
}
BENCHMARK(render_unsigned_bench);

// Shortest round-trip digits, in both precisions and across the fixed and exponential forms.
void render_float_bench(benchmark::State& state) {
    const std::array<float, 4> values{24.0f, -1.4142135f, 4.371139e-08f, 3.4028235e38f};
    std::size_t i = 0;
    for (auto _ : state) {
        // Takes the four values in turn, so the reported time is an average over them and not the
        // cost of any one form.
        benchmark::DoNotOptimize(render(values[i++ % values.size()]));
    }
}
BENCHMARK(render_float_bench);

void render_double_bench(benchmark::State& state) {
    const std::array<double, 4> values{2.3283064e-10, 0.5521346725954254, 192.0, 1e300};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render(values[i++ % values.size()]));
    }
}
BENCHMARK(render_double_bench);

// A plain text, and one with quotes, a control character and a multi-byte character to escape.
void render_text_bench(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(quoted(text));
    }
}
BENCHMARK_CAPTURE(render_text_bench, plain,
                  std::string("landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc"));
// The space after \x01 also ends the escape: a hex escape takes in every hex digit that follows,
// so without it the c, a and f of the next word would become part of the number.
BENCHMARK_CAPTURE(render_text_bench, escapes,
                  std::string("say \"hi\"\tto\\the\x01 caf\xc3\xa9 \xe2\x80\x8b end\n"));

// ---- escaping ----

// A megabyte of what a chatty check prints: lines of 100 bytes of ASCII text.
std::string printed_lines() {
    std::string text;
    // The size is tested before each line of 100 bytes is added, so the text ends at the first
    // multiple of 100 that reaches 1,048,576: 10,486 lines, 1,048,600 bytes.
    for (std::size_t line = 0; text.size() < (1u << 20); ++line) {
        std::string one = "line " + std::to_string(line) + ": the quick brown fox jumps over";
        // Pads and never cuts: the sentence is 37 characters plus the digits of the line number,
        // at most 42 here. The newline added below makes the 100th byte.
        one.resize(99, '.');
        text += one;
        text += '\n';
    }
    return text;
}

// Passed as the captured argument, so that one benchmark body serves every transform.
enum class Transform { Quote, Json, Cdata, Utf8Repair, Utf8Check };

// Throughput of each transform that every byte of a check's output or message passes on its way
// into a report.
void escape_bench(benchmark::State& state, Transform transform) {
    const std::string text = printed_lines();
    for (auto _ : state) {
        // Choosing inside the loop costs next to nothing beside a pass over a megabyte.
        switch (transform) {
            case Transform::Quote:
                benchmark::DoNotOptimize(quoted(text));
                break;
            case Transform::Json:
                benchmark::DoNotOptimize(json_escape(text));
                break;
            case Transform::Cdata:
                benchmark::DoNotOptimize(cdata_sections(text));
                break;
            case Transform::Utf8Repair:
                benchmark::DoNotOptimize(utf8_lossy(text));
                break;
            case Transform::Utf8Check:
                benchmark::DoNotOptimize(is_valid_utf8(text));
                break;
        }
    }
    // Counts the bytes read, not those produced, so a transform that lengthens the text gets no
    // credit for it.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(escape_bench, quote, Transform::Quote);
BENCHMARK_CAPTURE(escape_bench, json, Transform::Json);
BENCHMARK_CAPTURE(escape_bench, cdata, Transform::Cdata);
BENCHMARK_CAPTURE(escape_bench, utf8_repair, Transform::Utf8Repair);
BENCHMARK_CAPTURE(escape_bench, utf8_check, Transform::Utf8Check);

// The largest record a failure message shows: a placement with its nested identity.
void render_record_bench(benchmark::State& state) {
    tarnwick::scenery_bake::ScenicPlacement placement{};
    placement.obj_id = 1;
    placement.x = 1.0f;
    placement.y = 2.0f;
    placement.z = 3.0f;
    placement.qw = 1.0f;
    placement.scale = 1.0f;
    placement.identity = {0xA9B40000u, 0x12000123u, 40, 7, 0x02000ABCu};
    for (auto _ : state) {
        benchmark::DoNotOptimize(render(placement));
    }
}
BENCHMARK(render_record_bench);

// ---- reports ----

// A run of `count` checks, as the run loop raises it; every tenth check fails with a captured
// notice, so the failures section and the formats' output escaping are part of the work.
struct ReplayedRun {
    // Filled completely before the first descriptor takes a name and not changed afterwards. It is
    // also declared before the descriptors, so it outlives them; keep both orders if a descriptor
    // only views its name.
    std::vector<std::string> names;
    std::vector<CheckDescriptor> checks;
    std::string notice;

    explicit ReplayedRun(std::size_t count) {
        names.reserve(count);
        checks.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back("module_" + std::to_string(i % 7) + "::check_number_" +
                            std::to_string(i));
        }
        for (std::size_t i = 0; i < count; ++i) {
            // No body is set, because replay hands the report finished results and never runs a
            // check.
            CheckDescriptor d;
            d.name = names[i];
            d.source_path = "bench/runner_bench.cpp";
            d.start_line = 1;
            d.start_col = 1;
            d.kind = CheckKind::Integration;
            checks.push_back(d);
        }
        // Every failing check shares this one text, whatever its own name is.
        notice =
            "\nthread 'module_0::check_number_0' (4242) panicked at "
            "crates/tarnwick-scenery-bake/tests/diag_fellmoor.cpp:84:5:\nassertion `left == "
            "right` failed\n  left: 2131657272\n right: 2131657273\nnote: run with `BACKTRACE=1` "
            "environment variable to display a backtrace\n";
    }

    // Picks indices 9, 19, 29 and so on. A run of 4 checks therefore has no failure at all, and a
    // run of 1000 has 100.
    bool fails(std::size_t i) const { return i % 10 == 9; }
};

// Drives a report through one whole run: run_start once, then check_start and check_result for
// each check in index order, then run_finish with the completed summary.
void replay(ReportFormat& report, const ReplayedRun& run, benchmark::State& state) {
    RunSummary summary;
    summary.total_count = run.checks.size();
    // A value in the returned optional is an error, so a true condition here means failure.
    if (report.run_start(summary.total_count, std::nullopt)) {
        state.SkipWithError("run_start failed");
        return;
    }
    for (std::size_t i = 0; i < run.checks.size(); ++i) {
        const CheckDescriptor& check = run.checks[i];
        (void)report.check_start(check);
        const bool failed = run.fails(i);
        const CheckResult result = failed ? CheckResult::failed() : CheckResult::passed();
        const std::string_view output = failed ? std::string_view(run.notice) : "";
        (void)report.check_result(
            CompletedCheck{i, check, result, Duration::from_nanos(123'000 + i),
                           std::string(output)},
            summary);
        // The summary is updated after check_result, so the report sees the counts of the earlier
        // checks only: at index 9 it is told of 9 passed and 0 failed, though the result it is
        // given is the first failure.
        if (failed) {
            ++summary.failed_count;
            summary.failed_checks.emplace_back(check, std::string(output));
        } else {
            ++summary.passed_count;
            summary.passed_checks.emplace_back(check, std::string());
        }
    }
    // A fixed figure, so no clock is read.
    summary.run_duration = Duration::from_nanos(12'000'000);
    benchmark::DoNotOptimize(report.run_finish(summary));
}

enum class Format { Pretty, PrettyTimed, Terse, Json, Junit };

std::unique_ptr<ReportFormat> make(Format format, OutputChannel& out) {
    ReportOptions options;
    options.multi_worker = true;
    switch (format) {
        case Format::Pretty:
            return make_pretty_report(out, options);
        case Format::PrettyTimed:
            // This format turns on colour as well as timing, so its distance from the plain one is
            // the cost of both.
            options.color = true;
            options.timing = TimingSettings{};
            return make_pretty_report(out, options);
        case Format::Terse:
            return make_terse_report(out, options);
        case Format::Json:
            return make_json_report(out, options);
        case Format::Junit:
            return make_junit_report(out, options);
    }
    // Every enumerator returns above; this satisfies the compiler, which must allow for other
    // values of the enum.
    return nullptr;
}

void report_bench(benchmark::State& state, Format format) {
    // Building the names and descriptors stays outside the timed loop, while making and destroying
    // a report for each replay is inside it.
    const ReplayedRun run(static_cast<std::size_t>(state.range(0)));
    NullChannel out;
    for (auto _ : state) {
        const std::unique_ptr<ReportFormat> report = make(format, out);
        replay(*report, run, state);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Not multiplied by the iterations, unlike the items above, because the channel has already
    // added up every replay.
    state.SetBytesProcessed(static_cast<std::int64_t>(out.written()));
}
// With 4 checks the start and finish of a run weigh most; with 1000 the cost per check does,
// failures included.
BENCHMARK_CAPTURE(report_bench, pretty, Format::Pretty)->Arg(4)->Arg(1000);
BENCHMARK_CAPTURE(report_bench, pretty_timed, Format::PrettyTimed)->Arg(4)->Arg(1000);
BENCHMARK_CAPTURE(report_bench, terse, Format::Terse)->Arg(4)->Arg(1000);
BENCHMARK_CAPTURE(report_bench, json, Format::Json)->Arg(4)->Arg(1000);
BENCHMARK_CAPTURE(report_bench, junit, Format::Junit)->Arg(4)->Arg(1000);

}  // namespace
