#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "failure/catch.hpp"
#include "failure/reporter.hpp"

namespace test_support {

// What an assertion raised: its message and its position, as the reporter saw them.
struct Raised {
    std::string message;
    tarnwick::runner::SourceLocation where;
    int notices = 0;
};

// Runs `statement` with a reporter that records what it is told; nothing when it raised nothing.
inline std::optional<Raised> raised_by(const std::function<void()>& statement) {
    auto seen = std::make_shared<Raised>();
    tarnwick::runner::set_failure_reporter([seen](const tarnwick::runner::FailureInfo& info) {
        seen->message = info.payload.text.value_or("<no text>");
        seen->where = info.location;
        ++seen->notices;
    });
    const auto payload = tarnwick::runner::call_catching(statement);
    (void)tarnwick::runner::take_failure_reporter();
    if (!payload) {
        return std::nullopt;
    }
    EXPECT_EQ(payload->text, seen->message) << "the payload carries the reported message";
    return *seen;
}

}  // namespace test_support
