#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.hpp"
#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// Texts the line-per-check and terse reports have in common.

// "\nrunning {n} test(s)[ (shuffle seed: {seed})]\n"
std::string running_line(std::uint64_t check_count, std::optional<std::uint64_t> seed);

// The long-running notice for a check still running after 60 seconds.
std::string slow_check_line(const CheckDescriptor& check);

// The name part of a check's report line: "test {name} ... ", or "test {name} - {mode} ... " when
// the row has a mode text. Only rows that ask for padding are padded, up to `column_width`.
std::string name_part(const CheckDescriptor& check, std::uint64_t column_width);

// The outcome in one lower-case word: "ok", "failed" or "ignored" ("bench" for a benchmark).
std::string_view outcome_word(const CheckResult& result);

// The outcome as the log file words it: the outcome word with what the result carries (a
// failure's message, an ignored check's reason, an exceeded time limit), or a benchmark's samples.
std::string result_text(const CheckDescriptor& check, const CheckResult& result);

// One line describing a benchmark's samples, written after "bench: " in the line reports and in
// the log file.
std::string samples_summary(const BenchSamples& samples);

}  // namespace tarnwick::runner
