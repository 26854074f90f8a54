#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/here.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// The variables whose meaning the runner defines. Every read goes through the names below, and
// TARNWICK_VARIABLES lists them all, so that a harness starting the program can clear them and
// the shell it runs in cannot change the outcome.
namespace env {
inline constexpr const char* TEST_THREADS = "TEST_THREADS";
inline constexpr const char* MIN_STACK = "MIN_STACK";
inline constexpr const char* TEST_NOCAPTURE = "TEST_NOCAPTURE";
inline constexpr const char* TEST_SHUFFLE = "TEST_SHUFFLE";
inline constexpr const char* TEST_SHUFFLE_SEED = "TEST_SHUFFLE_SEED";
inline constexpr const char* ALLOW_UNSTABLE = "ALLOW_UNSTABLE";
inline constexpr const char* TEST_TIME_UNIT = "TEST_TIME_UNIT";
inline constexpr const char* TEST_TIME_INTEGRATION = "TEST_TIME_INTEGRATION";
inline constexpr const char* TEST_TIME_DOCTEST = "TEST_TIME_DOCTEST";
inline constexpr const char* BACKTRACE = "BACKTRACE";
inline constexpr const char* TERM = "TERM";
inline constexpr const char* TERMINFO = "TERMINFO";
inline constexpr const char* TERMINFO_DIRS = "TERMINFO_DIRS";
inline constexpr const char* MSYSCON = "MSYSCON";
inline constexpr const char* TEST_TOTAL_SHARDS = "TEST_TOTAL_SHARDS";
inline constexpr const char* TEST_SHARD_INDEX = "TEST_SHARD_INDEX";
inline constexpr const char* TEST_SHARD_STATUS_FILE = "TEST_SHARD_STATUS_FILE";
// What a child process of an isolated run is told: the check it runs, whether the run runs
// benchmarks, and the descriptor it copies its failure notices to.
inline constexpr const char* TEST_INVOKE = "TEST_INVOKE";
inline constexpr const char* TEST_BENCH_BENCHMARKS = "TEST_BENCH_BENCHMARKS";
inline constexpr const char* TEST_NOTICE_FD = "TEST_NOTICE_FD";
// How long a check may run before it is ended, for one run.
inline constexpr const char* TARNWICK_HARD_TIME_LIMIT = "TARNWICK_HARD_TIME_LIMIT";
// Where a JUnit file is written beside the report on standard output (Bazel's name for it).
inline constexpr const char* XML_OUTPUT_FILE = "XML_OUTPUT_FILE";
// Where a JSON-lines file of the run's events is written beside the report.
inline constexpr const char* TARNWICK_JSON_FILE = "TARNWICK_JSON_FILE";
// How many more times a failing check runs, for one run; overrides the build's setting.
inline constexpr const char* TARNWICK_RETRIES = "TARNWICK_RETRIES";
// Whether checks run on reused worker threads, for one run; overrides the build's setting.
inline constexpr const char* TARNWICK_REUSED_WORKERS = "TARNWICK_REUSED_WORKERS";
inline constexpr const char* TESTBRIDGE_TEST_ONLY = "TESTBRIDGE_TEST_ONLY";
inline constexpr const char* TEST_PREMATURE_EXIT_FILE = "TEST_PREMATURE_EXIT_FILE";
// Not the runner's own: where the terminal database is searched when nothing else names it.
inline constexpr const char* HOME = "HOME";
// Not the runner's own: where a child process's executable is looked for when its path, as the
// program was started, holds no slash.
inline constexpr const char* PATH = "PATH";
}  // namespace env

inline constexpr std::array<const char*, 27> TARNWICK_VARIABLES{
    env::TEST_THREADS,
    env::MIN_STACK,
    env::TEST_NOCAPTURE,
    env::TEST_SHUFFLE,
    env::TEST_SHUFFLE_SEED,
    env::ALLOW_UNSTABLE,
    env::TEST_TIME_UNIT,
    env::TEST_TIME_INTEGRATION,
    env::TEST_TIME_DOCTEST,
    env::BACKTRACE,
    env::TERM,
    env::TERMINFO,
    env::TERMINFO_DIRS,
    env::MSYSCON,
    env::TEST_TOTAL_SHARDS,
    env::TEST_SHARD_INDEX,
    env::TEST_SHARD_STATUS_FILE,
    env::TEST_INVOKE,
    env::TEST_BENCH_BENCHMARKS,
    env::TEST_NOTICE_FD,
    env::TARNWICK_HARD_TIME_LIMIT,
    env::XML_OUTPUT_FILE,
    env::TARNWICK_JSON_FILE,
    env::TARNWICK_RETRIES,
    env::TARNWICK_REUSED_WORKERS,
    env::TESTBRIDGE_TEST_ONLY,
    env::TEST_PREMATURE_EXIT_FILE,
};

// A variable whose value the runner cannot use. Not a rejection of the command line: the program
// stops with a failure notice at `where`, the place that judged the value, so that the notice
// points at the rule the value broke.
struct MalformedVariable {
    std::string message;
    SourceLocation where;
    bool composed = false;  // whether the message quotes the value it found
};

// What reading a variable gives: the value it was read into, or why it cannot be used.
template <class T>
using VariableResult = std::variant<T, MalformedVariable>;

// Why a value of one of the runner's own variables cannot be used, worded the same for every one
// of them: `invalid value "<value>" for <name>: <expected>`, the value as found, between double
// quotes and with escapes for quotes, backslashes and control characters.
MalformedVariable refused_value(const char* name, std::string_view value, std::string_view expected,
                                SourceLocation where);

// A view of the environment. The process's own is read when a variable is asked for, so that a
// variable no setting needs costs nothing; a test hands the parse a fixed set instead. The run
// reads it once, in the parse of its command line (cli/parse.hpp): nothing after that reads the
// environment.
class Environment {
  public:
    using Variables = std::map<std::string, std::string, std::less<>>;

    static Environment process() { return Environment(nullptr); }
    // The view refers to `variables`, which must outlive it.
    static Environment of(const Variables& variables) { return Environment(&variables); }

    // The value as found, or null when absent: for paths and exact comparisons, and for readers
    // that must not allocate.
    const char* raw(const char* name) const;
    // A variable counts as set when it is present and its value is valid UTF-8.
    std::optional<std::string> text(const char* name) const;
    // The test harness's own on/off variables (TEST_NOCAPTURE, TEST_SHUFFLE, ...) are on for any
    // value other than exactly "0".
    bool flag_on(const char* name) const;
    // The runner's own on/off variables: "1", "true", "yes" and "on" are on, "0", "false", "no",
    // "off" and an empty value off, in any letter case; nothing when absent. Any other value is
    // refused, so that a misspelt "flase" never turns something on.
    [[nodiscard]] VariableResult<std::optional<bool>> own_switch(
        const char* name, SourceLocation where = here()) const;
    // Every variable as `NAME=value`, in the order the environment holds them, but those named.
    std::vector<std::string> entries_except(std::initializer_list<const char*> left_out) const;

  private:
    explicit Environment(const Variables* fixed) : fixed_(fixed) {}

    const Variables* fixed_;
};

}  // namespace tarnwick::runner
