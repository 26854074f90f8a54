#pragma once

#include <optional>

#include "model/result.hpp"
#include "model/timing.hpp"
#include "tarnwick/runner/check.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// Turns what happened when a check ran into its result. Called by the worker that ran it.
CheckResult judge_outcome(const CheckDescriptor& check,
                          const std::optional<FailurePayload>& payload,
                          const std::optional<TimingSettings>& timing,
                          std::optional<Duration> exec_time);

}  // namespace tarnwick::runner
