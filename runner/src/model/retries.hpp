#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/environment.hpp"
#include "model/result.hpp"
#include "tarnwick/runner/build_settings.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// The most times a failing check may run again. Every failed run is kept until the check's result
// stands, so the count bounds what one check holds; a check that still fails after a hundred
// more runs is failing, not flaky.
inline constexpr unsigned MAX_RETRIES = 100;

// How much of a failed run's output is kept, for each of its streams: the first 16 KiB, where the
// run shows what it was doing, and the last 48 KiB, where its failure notice is. What lies between
// is replaced by one line saying how many bytes were left out.
inline constexpr std::size_t ATTEMPT_OUTPUT_HEAD = std::size_t{16} * 1024;
inline constexpr std::size_t ATTEMPT_OUTPUT_TAIL = std::size_t{48} * 1024;

// How many more times a failing check runs: TARNWICK_RETRIES for one run, else the program's
// build setting; or why neither can be used.
[[nodiscard]] VariableResult<unsigned> resolve_retries(const BuildSettings& build,
                                                       const Environment& env);

// How many more times one check runs: the run's count when TARNWICK_RETRIES set it, else the
// check's own mark when it has one, else the program's.
unsigned check_retries(unsigned program, bool from_environment, const CheckMarks& marks);

// `bytes` whole when it is no longer than `head` + `tail`; otherwise its first `head` bytes and
// its last `tail`, each shortened to end (or begin) at a line break when there is one in it, and
// never inside a character, with "[... N bytes left out ...]" on a line of its own between them.
std::string keep_head_and_tail(std::string_view bytes, std::size_t head, std::size_t tail);

// Cuts a failed run's output, and its notice, to what is kept of them. A run in a child process
// has its standard output and its standard error cut apart, so that the line heading its
// standard error stays.
void bound_attempt_output(FailedAttempt& attempt);

}  // namespace tarnwick::runner
