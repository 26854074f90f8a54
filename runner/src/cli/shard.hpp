#pragma once

#include <optional>
#include <string>

#include "base/environment.hpp"
#include "model/settings.hpp"

namespace tarnwick::runner {

// A run split across machines names this machine's part by TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX. Absent when neither is set; values that do not name a part are malformed,
// since running the wrong part would silently skip checks.
[[nodiscard]] VariableResult<std::optional<ShardSettings>> read_shard_settings(
    const Environment& env);

// A harness that splits runs names a status file to learn that the program honours the split:
// touch it (create it, or update its modification time) when TEST_SHARD_STATUS_FILE named one.
// A file that cannot be touched raises a failure on the calling thread.
void announce_shard_support(const std::optional<std::string>& status_file);

// A harness that names TEST_PREMATURE_EXIT_FILE tells by it whether the program ran to its end: a
// check that calls exit() ends the process with status 0 and would otherwise look like a pass.
// The file is created (or touched) when the run starts, and removed only when the runner itself
// ends the process. A file that cannot be created raises a failure on the calling thread; one
// that is already gone when the run ends is no fault. The path is the variable's value.
void mark_run_unfinished(const std::optional<std::string>& premature_exit_file_path);
void mark_run_finished();

}  // namespace tarnwick::runner
