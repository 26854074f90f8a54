#pragma once

#include <optional>

#include "model/settings.hpp"

namespace runner {

// A run split across machines names this machine's part by TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX. Absent when neither is set; values that do not name a part raise a failure
// on the calling thread, since running the wrong part would silently skip checks.
std::optional<ShardSettings> read_shard_settings();

// A harness that splits runs names a status file to learn that the program honours the split:
// touch it (create it, or update its modification time) when TEST_SHARD_STATUS_FILE is set.
// A file that cannot be touched raises a failure on the calling thread.
void announce_shard_support();

}  // namespace runner
