#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/result.hpp"

namespace test_support {

// A finished check as the run loop hands it to the report events.
inline tarnwick::runner::CompletedCheck completed(
    const tarnwick::runner::CheckDescriptor& check, const tarnwick::runner::CheckResult& result,
    std::optional<tarnwick::runner::Duration> exec_time, std::string_view output) {
    return {0, check, result, exec_time, std::string(output)};
}

}  // namespace test_support
