#pragma once

// The names of the runner's releases before 1.0: the namespace `runner` and the macro prefix
// RUNNER_. They still work in the 1.x and 2.x releases and go in 3.0 (CHANGELOG.md); each use warns
// with -Wdeprecated-declarations and names its replacement. Rename `runner::` to
// `tarnwick::runner::`, RUNNER_ to TARNWICK_, and includes of "runner/<file>.hpp" to
// "tarnwick/runner/<file>.hpp"
// ("runner/runner.hpp" is "tarnwick/runner.hpp").

#include "tarnwick/runner.hpp"
#include "tarnwick/runner/bench.hpp"
#include "tarnwick/runner/build_settings.hpp"

namespace [[deprecated("the namespace runner is tarnwick::runner")]] runner {
using namespace ::tarnwick::runner;
}  // namespace runner

namespace tarnwick::runner::deprecated {
// Named by the old macros, so that each use warns where it stands.
// clang-format off
[[deprecated("RUNNER_CHECK is TARNWICK_CHECK")]] inline constexpr bool RUNNER_CHECK = true;
[[deprecated("RUNNER_ASSERT is TARNWICK_ASSERT")]] inline constexpr bool RUNNER_ASSERT = true;
[[deprecated("RUNNER_ASSERT_EQ is TARNWICK_ASSERT_EQ")]] inline constexpr bool RUNNER_ASSERT_EQ = true;
[[deprecated("RUNNER_ASSERT_NE is TARNWICK_ASSERT_NE")]] inline constexpr bool RUNNER_ASSERT_NE = true;
[[deprecated("RUNNER_ASSERT_LT is TARNWICK_ASSERT_LT")]] inline constexpr bool RUNNER_ASSERT_LT = true;
[[deprecated("RUNNER_ASSERT_LE is TARNWICK_ASSERT_LE")]] inline constexpr bool RUNNER_ASSERT_LE = true;
[[deprecated("RUNNER_ASSERT_GT is TARNWICK_ASSERT_GT")]] inline constexpr bool RUNNER_ASSERT_GT = true;
[[deprecated("RUNNER_ASSERT_GE is TARNWICK_ASSERT_GE")]] inline constexpr bool RUNNER_ASSERT_GE = true;
[[deprecated("RUNNER_ASSERT_THROWS is TARNWICK_ASSERT_THROWS")]] inline constexpr bool RUNNER_ASSERT_THROWS = true;
[[deprecated("RUNNER_ASSERT_NO_THROW is TARNWICK_ASSERT_NO_THROW")]] inline constexpr bool RUNNER_ASSERT_NO_THROW = true;
[[deprecated("RUNNER_HERE is TARNWICK_HERE")]] inline constexpr bool RUNNER_HERE = true;
// clang-format on
}  // namespace tarnwick::runner::deprecated

#define TARNWICK_DETAIL_OLD_NAME(name) static_cast<void>(::tarnwick::runner::deprecated::name)

// The name of a declared check starts after "RUNNER_CHECK(", two columns earlier than after
// "TARNWICK_CHECK(".
// clang-format off
#define RUNNER_CHECK                                                                    \
    static_assert(::tarnwick::runner::deprecated::RUNNER_CHECK);                        \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE,         \
        TARNWICK_HERE_COLUMN, sizeof "RUNNER_CHECK(" - 1> TARNWICK_DETAIL_CHECK
#define RUNNER_HERE (TARNWICK_DETAIL_OLD_NAME(RUNNER_HERE), TARNWICK_HERE)
#define RUNNER_ASSERT TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT), TARNWICK_ASSERT
#define RUNNER_ASSERT_EQ TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_EQ), TARNWICK_ASSERT_EQ
#define RUNNER_ASSERT_NE TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_NE), TARNWICK_ASSERT_NE
#define RUNNER_ASSERT_LT TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_LT), TARNWICK_ASSERT_LT
#define RUNNER_ASSERT_LE TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_LE), TARNWICK_ASSERT_LE
#define RUNNER_ASSERT_GT TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_GT), TARNWICK_ASSERT_GT
#define RUNNER_ASSERT_GE TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_GE), TARNWICK_ASSERT_GE
#define RUNNER_ASSERT_THROWS TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_THROWS), TARNWICK_ASSERT_THROWS
#define RUNNER_ASSERT_NO_THROW TARNWICK_DETAIL_OLD_NAME(RUNNER_ASSERT_NO_THROW), TARNWICK_ASSERT_NO_THROW
// clang-format on
