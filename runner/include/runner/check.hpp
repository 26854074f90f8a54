#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

enum class NamePadding : std::uint8_t { NoPadding = 0, PadRight = 1 };

enum class CheckKind : std::uint8_t { Unit = 0, Integration = 1, Documentation = 2, Unknown = 3 };

// Whether a check must fail to pass. `message`, for ExpectedWithMessage, is the text the failure
// message has to contain.
struct ExpectedFailure {
    enum Kind : std::uint8_t { NotExpected = 0, Expected = 1, ExpectedWithMessage = 2 };
    Kind kind = NotExpected;
    std::string_view message{};
};

// A check returns nothing on success, or a failure text of its own.
using CheckOutcome = std::optional<std::string>;
using CheckBody = CheckOutcome (*)();

class Bencher;
// A benchmark body is driven by the runner's Bencher; see bench.hpp.
using BenchBody = void (*)(Bencher&);

// One row of a check table. Rows are static and immutable; the runner works on copies, and the
// texts they refer to must live for the whole process.
struct CheckDescriptor {
    std::string_view name;
    NamePadding name_padding = NamePadding::NoPadding;
    bool ignore = false;
    std::optional<std::string_view> ignore_message{};
    std::string_view source_path{};
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    ExpectedFailure expected_failure{};
    bool build_failure_expected = false;
    bool build_only = false;
    CheckKind kind = CheckKind::Unknown;
    // Exactly one of the two is set: a plain check has a body, a benchmark a bench body.
    CheckBody body = nullptr;
    BenchBody bench = nullptr;

    bool is_benchmark() const { return bench != nullptr; }
};

// The short mode shown after a name in the line-per-check and terse reports; empty for none.
constexpr std::string_view mode_text(const CheckDescriptor& d) {
    if (d.ignore) {
        return {};
    }
    if (d.expected_failure.kind != ExpectedFailure::NotExpected) {
        return "should panic";
    }
    if (d.build_failure_expected) {
        return "compile fail";
    }
    if (d.build_only) {
        return "compile";
    }
    return {};
}

}  // namespace runner
