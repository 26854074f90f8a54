#pragma once

// The description of a check, and the one-line declaration of a check:
//
//   TARNWICK_CHECK(stable_id_is_lowercase) {
//       TARNWICK_ASSERT_EQ(make_id(0xA9B4).text(), "a9b4");
//   }
//
// declares `static void stable_id_is_lowercase()` with the body that follows, and registers it
// with the program's checks, which `tarnwick::runner::run_registered_checks()` runs (the library
// `tarnwick::runner_main` provides a `main` that does only that). Options follow the name:
//
//   using namespace tarnwick::runner;
//   TARNWICK_CHECK(bakes_a_whole_landblock, CheckKind::Integration) { ... }
//   TARNWICK_CHECK(slow_sweep, ignore("takes ten minutes")) { ... }  // or plain `ignore`
//   TARNWICK_CHECK(rejects_nan, expect_failure("not finite")) { ... }  // or without text
//   TARNWICK_CHECK(refuses_bad_file, expect_exit(3)) { ... }  // or expect_exit(), expect_signal(N)
//
// A declared check is a unit check unless an option says otherwise. Its descriptor records where
// the name stands: the file as __FILE__ names it, the line of the macro, and the columns of the
// name, which the listing shows to editors and test explorers. Those columns assume the name
// written right after the macro's parenthesis, as above. A check declared inside a named
// namespace is named with it, `terrain::parses_header` (anonymous namespaces are left out), so
// that namespaces group checks into suites. Names must be unique in the program: a program with
// two checks of the same name stops before running anything.
//
// The registration runs while the program starts, from the file that declares the check: the
// file must be linked into the program itself (a static library's unreferenced objects are left
// out by the linker).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

enum class NamePadding : std::uint8_t { NoPadding = 0, PadRight = 1 };

// A C++ check is a unit or an integration check. Documentation and Unknown name the families of
// checks not written in C++ that the listing and report formats also describe.
enum class CheckKind : std::uint8_t { Unit = 0, Integration = 1, Documentation = 2, Unknown = 3 };

// Whether a check must fail to pass. `message`, for ExpectedWithMessage, is the text the failure
// message has to contain.
struct ExpectedFailure {
    enum Kind : std::uint8_t { NotExpected = 0, Expected = 1, ExpectedWithMessage = 2 };
    Kind kind = NotExpected;
    std::string_view message{};
};

// How a death check must end the child process it runs in: with one exit status, with any status
// but 0, or by one signal.
struct ExpectedDeath {
    enum Kind : std::uint8_t { NotExpected = 0, ExitStatus = 1, NonZeroExit = 2, Signal = 3 };
    Kind kind = NotExpected;
    int value = 0;
};

// Marks that set, for one check, what the program otherwise sets for all of its checks.
struct CheckMarks {
    // More runs of a failing check; -1 for the program's own count.
    std::int32_t retries = -1;
    // The hard time limit in milliseconds, 0 for none; -1 for the program's own.
    std::int64_t time_limit_ms = -1;
    // Runs with no other check running.
    bool exclusive = false;
    // Never runs beside another check of the same group; empty for none.
    std::string_view exclusive_group{};

    constexpr bool schedules_apart() const { return exclusive || !exclusive_group.empty(); }
};

// A check returns nothing on success, or a failure text of its own.
using CheckOutcome = std::optional<std::string>;
using CheckBody = CheckOutcome (*)();
// The body of every case of a parameterised check, given the case's index.
using CaseBody = CheckOutcome (*)(std::size_t);

class Bencher;
// A benchmark body is driven by the runner's Bencher; see bench.hpp.
using BenchBody = void (*)(Bencher&);

namespace detail {

// Marks the listing and report formats print for checks that are not written in C++: a name
// padded to a column, a check expected not to compile, a check that is only compiled. A check
// declared here never carries them; only the runner's own tests set them.
struct ReportOnlyMarks {
    NamePadding name_padding = NamePadding::NoPadding;
    bool build_failure_expected = false;
    bool build_only = false;
};

}  // namespace detail

// One row of a check table. Rows are static and immutable; the runner works on copies, and the
// texts they refer to must live for the whole process. Declare one with TARNWICK_CHECK, or by hand
// with tarnwick::runner::check (below).
struct CheckDescriptor {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message{};
    std::string_view source_path{};
    // Where the name stands in `source_path`: 1-based lines and columns, `end_col` just past the
    // name's last character; all 0 when unknown.
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    ExpectedFailure expected_failure{};
    CheckKind kind = CheckKind::Unknown;
    // Exactly one of the two is set: a plain check has a body, a benchmark a bench body.
    CheckBody body = nullptr;
    BenchBody bench = nullptr;
    detail::ReportOnlyMarks report_only{};
    // A case of a parameterised check runs `case_body` with its index, in place of `body`, and
    // `case_text` says what it runs over ("case: ..." in its output and listing).
    CaseBody case_body = nullptr;
    std::size_t case_index = 0;
    std::string_view case_text{};
    // A death check runs in a child process of its own whatever the program's mode, and passes
    // only when the child ends this way.
    ExpectedDeath expected_death{};
    CheckMarks marks{};

    bool is_benchmark() const { return bench != nullptr; }
    bool is_death_check() const { return expected_death.kind != ExpectedDeath::NotExpected; }
};

// The short mode shown after a name in the line-per-check and terse reports; empty for none.
constexpr std::string_view mode_text(const CheckDescriptor& d) {
    if (d.ignore) {
        return {};
    }
    if (d.expected_failure.kind != ExpectedFailure::NotExpected) {
        return "should panic";
    }
    if (d.report_only.build_failure_expected) {
        return "compile fail";
    }
    if (d.report_only.build_only) {
        return "compile";
    }
    return {};
}

// A check declared by hand, for a table of one's own that run_check_table runs: the name and the
// body, then only what differs from the defaults, in one expression that yields the descriptor,
// so that static tables stay constant:
//
//   constexpr tarnwick::runner::CheckDescriptor SWEEP =
//       tarnwick::runner::check("whole_world_sweep", sweep)
//           .at(__FILE__, 41, 5)
//           .integration()
//           .ignore("walks every landblock");
//
// Defaults: a unit check, run unless ignored, expected to pass, at no known place.
class CheckDeclaration {
  public:
    constexpr CheckDeclaration(std::string_view name, CheckBody body) {
        row_.name = name;
        row_.kind = CheckKind::Unit;
        row_.body = body;
    }
    // A benchmark, measured with --bench and run once as a plain check otherwise.
    constexpr CheckDeclaration(std::string_view name, BenchBody bench) {
        row_.name = name;
        row_.kind = CheckKind::Unit;
        row_.bench = bench;
    }

    // The file that declares the check, as failures and the listing name it, without a place in
    // it.
    [[nodiscard]] constexpr CheckDeclaration at(std::string_view file) const {
        CheckDeclaration next = *this;
        next.row_.source_path = file;
        return next;
    }
    // The file, and the line and column where the check's name starts in it: editors and test
    // explorers go there from the listing, and a check expected to fail that passes names it.
    [[nodiscard]] constexpr CheckDeclaration at(std::string_view file, std::uint64_t line,
                                                std::uint64_t column) const {
        CheckDeclaration next = at(file);
        next.row_.start_line = line;
        next.row_.start_col = column;
        next.row_.end_line = line;
        next.row_.end_col = column + row_.name.size();
        return next;
    }
    // An integration check, with the longer time thresholds of --report-time.
    [[nodiscard]] constexpr CheckDeclaration integration() const {
        CheckDeclaration next = *this;
        next.row_.kind = CheckKind::Integration;
        return next;
    }
    // Skipped unless the command line asks for ignored checks; with a reason the reports show.
    [[nodiscard]] constexpr CheckDeclaration ignore() const {
        CheckDeclaration next = *this;
        next.row_.ignore = true;
        next.row_.ignore_message.reset();
        return next;
    }
    [[nodiscard]] constexpr CheckDeclaration ignore(std::string_view reason) const {
        CheckDeclaration next = ignore();
        next.row_.ignore_message = reason;
        return next;
    }
    // Passes only if it fails; with a text, only if the failure message contains it.
    [[nodiscard]] constexpr CheckDeclaration expect_failure() const {
        CheckDeclaration next = *this;
        next.row_.expected_failure = {ExpectedFailure::Expected, {}};
        return next;
    }
    [[nodiscard]] constexpr CheckDeclaration expect_failure(std::string_view containing) const {
        CheckDeclaration next = *this;
        next.row_.expected_failure = {ExpectedFailure::ExpectedWithMessage, containing};
        return next;
    }

    // Implicit, so that a declaration stands wherever a row is expected.
    constexpr operator CheckDescriptor() const { return row_; }

  private:
    CheckDescriptor row_;
};

[[nodiscard]] constexpr CheckDeclaration check(std::string_view name, CheckBody body) {
    return {name, body};
}
[[nodiscard]] constexpr CheckDeclaration check(std::string_view name, BenchBody bench) {
    return {name, bench};
}

// Options of TARNWICK_CHECK. Besides these two, a CheckKind value sets the check's kind.
struct IgnoreOption {
    std::optional<std::string_view> message{};
    // tarnwick::runner::ignore("reason"): ignored, with the reason the reports show.
    constexpr IgnoreOption operator()(std::string_view reason) const { return {reason}; }
};
// The check is skipped unless the command line asks for ignored checks.
inline constexpr IgnoreOption ignore{};

struct ExpectFailureOption {
    std::optional<std::string_view> containing{};
    // tarnwick::runner::expect_failure("text"): passes only if it fails with a message containing
    // `text`.
    constexpr ExpectFailureOption operator()(std::string_view text) const { return {text}; }
};
// The check passes only if it fails.
inline constexpr ExpectFailureOption expect_failure{};

struct ExpectExitOption {
    std::optional<int> status{};
    // tarnwick::runner::expect_exit(3): passes only if the check ends its process with status 3;
    // expect_exit(): with any status but 0. (The runner's own status 50 means "returned".)
    constexpr ExpectExitOption operator()() const { return {}; }
    constexpr ExpectExitOption operator()(int exit_status) const { return {exit_status}; }
};
inline constexpr ExpectExitOption expect_exit{};

struct ExpectSignalOption {
    int signal = 0;
};
struct ExpectSignalMaker {
    // tarnwick::runner::expect_signal(SIGSEGV): passes only if the check's process dies by it.
    constexpr ExpectSignalOption operator()(int signal) const { return {signal}; }
};
inline constexpr ExpectSignalMaker expect_signal{};

struct RetriesOption {
    std::int32_t count = 0;
};
struct TimeLimitOption {
    std::int64_t milliseconds = 0;
};
struct ExclusiveOption {};
struct ExclusiveGroupOption {
    std::string_view group;
};

namespace detail {
// `count` ticks of Num/Den seconds in whole milliseconds, as std::chrono::duration_cast computes
// them: in the wider of the tick's type and 64 bits, with the ratio to milliseconds reduced first.
constexpr std::intmax_t gcd_of(std::intmax_t a, std::intmax_t b) {
    return b == 0 ? a : gcd_of(b, a % b);
}
template <std::intmax_t Num, std::intmax_t Den, class Rep>
constexpr std::int64_t whole_milliseconds(Rep count) {
    constexpr std::intmax_t num_total = Num * 1000;
    constexpr std::intmax_t divisor = gcd_of(num_total, Den);
    constexpr std::intmax_t num = num_total / divisor;
    constexpr std::intmax_t den = Den / divisor;
    using Wide = decltype(Rep{} + std::intmax_t{});
    if constexpr (num == 1 && den == 1) {
        return static_cast<std::int64_t>(count);
    } else if constexpr (num == 1) {
        return static_cast<std::int64_t>(static_cast<Wide>(count) / static_cast<Wide>(den));
    } else if constexpr (den == 1) {
        return static_cast<std::int64_t>(static_cast<Wide>(count) * static_cast<Wide>(num));
    } else {
        return static_cast<std::int64_t>(static_cast<Wide>(count) * static_cast<Wide>(num) /
                                         static_cast<Wide>(den));
    }
}

// Never defined, and not constexpr: a count the build can see is negative calls it, and the
// build stops naming it.
void retries_must_not_be_negative();
}  // namespace detail

// tarnwick::runner::retries(3): a failing run of this check is run again up to 3 more times,
// whatever the program's setting (TARNWICK_RETRIES overrides it for a run).
consteval RetriesOption retries(int count) {
    if (count < 0) {
        detail::retries_must_not_be_negative();
    }
    return {count};
}

// tarnwick::runner::time_limit(std::chrono::seconds(5)): this check's hard time limit, whatever
// the program's (TARNWICK_HARD_TIME_LIMIT overrides it for a run). Any std::chrono::duration,
// read through its count and period so that this header needs no <chrono>: whole milliseconds,
// rounded toward zero as duration_cast rounds them.
template <class Duration>
requires requires(const Duration& limit) {
    limit.count();
    Duration::period::num;
    Duration::period::den;
}
constexpr TimeLimitOption time_limit(const Duration& limit) {
    return {
        detail::whole_milliseconds<Duration::period::num, Duration::period::den>(limit.count())};
}

// The check runs with no other check running: after the checks started before it have ended,
// and before any after it starts.
constexpr ExclusiveOption exclusive() {
    return {};
}

// Checks of one group never run at the same time as each other; others run beside them.
constexpr ExclusiveGroupOption exclusive_group(std::string_view group) {
    return {group};
}

namespace detail {

constexpr void apply_option(CheckDescriptor& row, IgnoreOption option) {
    row.ignore = true;
    row.ignore_message = option.message;
}

constexpr void apply_option(CheckDescriptor& row, ExpectFailureOption option) {
    row.expected_failure = option.containing ? ExpectedFailure{ExpectedFailure::ExpectedWithMessage,
                                                               *option.containing}
                                             : ExpectedFailure{ExpectedFailure::Expected, {}};
}

constexpr void apply_option(CheckDescriptor& row, CheckKind kind) {
    row.kind = kind;
}

constexpr void apply_option(CheckDescriptor& row, ExpectExitOption option) {
    row.expected_death = option.status ? ExpectedDeath{ExpectedDeath::ExitStatus, *option.status}
                                       : ExpectedDeath{ExpectedDeath::NonZeroExit, 0};
}

constexpr void apply_option(CheckDescriptor& row, ExpectSignalOption option) {
    row.expected_death = {ExpectedDeath::Signal, option.signal};
}

constexpr void apply_option(CheckDescriptor& row, RetriesOption option) {
    row.marks.retries = option.count;
}

constexpr void apply_option(CheckDescriptor& row, TimeLimitOption option) {
    row.marks.time_limit_ms = option.milliseconds;
}

constexpr void apply_option(CheckDescriptor& row, ExclusiveOption /*option*/) {
    row.marks.exclusive = true;
}

constexpr void apply_option(CheckDescriptor& row, ExclusiveGroupOption option) {
    row.marks.exclusive_group = option.group;
}

template <class T>
inline constexpr bool IS_DEATH_OPTION =
    std::is_same_v<T, ExpectExitOption> || std::is_same_v<T, ExpectSignalOption>;

template <class T>
concept CheckOption = requires(CheckDescriptor& row, const T& option) {
    apply_option(row, option);
};

// Where a check's name starts: the line, and the column of its first character.
struct NamePlace {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Where TARNWICK_CHECK stands, and how far after it the name starts, carried in the type so that
// the position can be taken before the macro reads the name.
template <std::uint32_t Line, std::uint32_t Column,
          std::uint32_t NameOffset = sizeof "TARNWICK_CHECK(" - 1>
struct CheckPlace {
    static constexpr std::uint32_t LINE = Line;
    static constexpr std::uint32_t COLUMN = Column;
    static constexpr std::uint32_t NAME_OFFSET = NameOffset;

    // The name's place, for the row: a plain value, so that the functions making rows are not
    // made again for every check's place.
    // NOLINTNEXTLINE(google-explicit-constructor): a check's place is where its name starts
    constexpr operator NamePlace() const { return {Line, Column + NameOffset}; }
};

template <void (*Check)()>
CheckOutcome check_body() {
    Check();
    return std::nullopt;
}

template <class... Options>
constexpr CheckDescriptor registered_row(std::string_view name, std::size_t written_size,
                                         std::string_view file, NamePlace place, CheckBody body,
                                         const Options&... options) {
    static_assert((CheckOption<Options> && ...),
                  "runner: the options of TARNWICK_CHECK are tarnwick::runner::ignore, "
                  "tarnwick::runner::expect_failure, tarnwick::runner::expect_exit, "
                  "tarnwick::runner::expect_signal, tarnwick::runner::retries, "
                  "tarnwick::runner::time_limit, tarnwick::runner::exclusive, "
                  "tarnwick::runner::exclusive_group and a tarnwick::runner::CheckKind");
    static_assert(!((std::is_same_v<Options, ExpectFailureOption> || ...) &&
                    (IS_DEATH_OPTION<Options> || ...)),
                  "runner: tarnwick::runner::expect_failure cannot be combined with "
                  "tarnwick::runner::expect_exit or tarnwick::runner::expect_signal");
    // The name follows the macro's name and its parenthesis; its columns are those of the name
    // as written, without the namespaces that qualify it. Made in place rather than through
    // check(...).at(...), whose copies of the row cost every check's compile.
    CheckDescriptor row;
    row.name = name;
    row.kind = CheckKind::Unit;
    row.body = body;
    row.source_path = file;
    row.start_line = place.line;
    row.start_col = place.column;
    row.end_line = place.line;
    row.end_col = row.start_col + written_size;
    if constexpr ((CheckOption<Options> && ...)) {
        (apply_option(row, options), ...);
    }
    return row;
}

// Whether `size` characters at `text` are `wanted`.
constexpr bool same_text(const char* text, std::size_t size, std::string_view wanted) {
    if (size != wanted.size()) {
        return false;
    }
    const char* const other = wanted.data();
    for (std::size_t at = 0; at < size; ++at) {
        if (text[at] != other[at]) {
            return false;
        }
    }
    return true;
}

// A check's name qualified with the named namespaces it is declared in, read while compiling
// from the text the compiler gives a probe function declared beside it: "void
// terrain::{anonymous}::parses_header_runner_scope()" under GCC, "(anonymous namespace)" under
// clang. Anonymous namespaces are left out; a check outside any namespace keeps its bare name.
// Writes the name into `out` when given, and returns its size. Written over raw characters
// rather than std::string_view's members: every check's compile evaluates it twice, and each
// member call evaluated there costs more than the loop it saves.
constexpr std::size_t write_qualified_name(std::string_view probe_text, std::string_view probe,
                                           std::string_view name, char* out) {
    const char* const text = probe_text.data();
    const std::size_t text_size = probe_text.size();
    const char* const wanted = probe.data();
    const std::size_t wanted_size = probe.size();
    // The last place the probe's name stands; the qualified name ends there.
    bool found = false;
    std::size_t end = 0;
    for (std::size_t at = text_size >= wanted_size ? text_size - wanted_size + 1 : 0;
         !found && at-- > 0;) {
        found =
            wanted_size == 0 || (text[at] == wanted[0] && same_text(text + at, wanted_size, probe));
        end = at;
    }
    std::size_t begin = found ? end : 0;
    // Back to the start of the qualified name: past the return type, where a blank or a '*'
    // stands outside parentheses.
    int depth = 0;
    while (begin > 0) {
        const char c = text[begin - 1];
        if (c == ')') {
            ++depth;
        } else if (c == '(') {
            --depth;
        } else if (depth == 0 && (c == ' ' || c == '*' || c == '&')) {
            break;
        }
        --begin;
    }
    std::size_t size = 0;
    const auto put = [&](const char* part, std::size_t part_size) {
        for (std::size_t at = 0; at < part_size; ++at) {
            if (out != nullptr) {
                out[size] = part[at];
            }
            ++size;
        }
    };
    if (found) {
        for (std::size_t at = begin; at < end;) {
            std::size_t cut = at;
            while (cut < end && !(cut + 1 < end && text[cut] == ':' && text[cut + 1] == ':')) {
                ++cut;
            }
            const std::size_t segment = cut - at;
            if (segment != 0 && !same_text(text + at, segment, "{anonymous}") &&
                !same_text(text + at, segment, "(anonymous namespace)")) {
                put(text + at, segment);
                put("::", 2);
            }
            at = cut + 2;
        }
    }
    put(name.data(), name.size());
    return size;
}

// The text a descriptor's name refers to, built while compiling and kept for the whole process.
template <std::size_t Size>
struct CheckName {
    char text[Size + 1]{};
    constexpr std::string_view view() const { return {text, Size}; }
};

template <std::size_t Size>
constexpr CheckName<Size> qualified_name(std::string_view probe_text, std::string_view probe,
                                         std::string_view name) {
    CheckName<Size> qualified;
    write_qualified_name(probe_text, probe, name, qualified.text);
    return qualified;
}

// Adds a row to the program's registered checks; the row must live for the whole process.
void register_check(const CheckDescriptor& row);

struct CheckRegistration {
    explicit CheckRegistration(const CheckDescriptor& row) { register_check(row); }
};

}  // namespace detail

}  // namespace tarnwick::runner

// clang-format off
#define TARNWICK_CHECK \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN> \
    TARNWICK_DETAIL_CHECK
// clang-format on
// The qualified name of the check `name`, as the constant `name##_runner_name`. A program built
// with TARNWICK_UNQUALIFIED_CHECK_NAMES defined keeps the bare names of the 1.x releases.
#if defined(TARNWICK_UNQUALIFIED_CHECK_NAMES)
#define TARNWICK_DETAIL_CHECK_NAME(name)                                                         \
    static constexpr ::tarnwick::runner::detail::CheckName<sizeof #name - 1> name##_runner_name{ \
        #name};
#else
#define TARNWICK_DETAIL_CHECK_NAME(name)                                                           \
    static constexpr const char* name##_runner_scope() {                                           \
        return __PRETTY_FUNCTION__;                                                                \
    }                                                                                              \
    static constexpr auto name##_runner_name = ::tarnwick::runner::detail::qualified_name<         \
        ::tarnwick::runner::detail::write_qualified_name(name##_runner_scope(),                    \
                                                         #name "_runner_scope(", #name, nullptr)>( \
        name##_runner_scope(), #name "_runner_scope(", #name);
#endif

// Continues TARNWICK_CHECK once the name is read: the position is taken already, in the type of
// the place variable this starts with.
#define TARNWICK_DETAIL_CHECK(name, ...)                                                          \
    name##_runner_place{};                                                                        \
    static void name();                                                                           \
    TARNWICK_DETAIL_CHECK_NAME(name)                                                              \
    static constexpr ::tarnwick::runner::CheckDescriptor name##_runner_row =                      \
        ::tarnwick::runner::detail::registered_row(                                               \
            name##_runner_name.view(), sizeof #name - 1, TARNWICK_HERE_FILE, name##_runner_place, \
            ::tarnwick::runner::detail::check_body<name> __VA_OPT__(, ) __VA_ARGS__);             \
    [[maybe_unused]] static const ::tarnwick::runner::detail::CheckRegistration                   \
        name##_runner_registration{name##_runner_row};                                            \
    static void name()
