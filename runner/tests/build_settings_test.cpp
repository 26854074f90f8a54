// A program keeps every default unless its build asks for more; the build settings test program
// is built twice, once plain and once through tarnwick_runner_settings().
#include "tarnwick/runner/build_settings.hpp"

#include <gtest/gtest.h>

namespace tarnwick::runner {
namespace {

TEST(BuildSettings, AreWhatTheProgramsBuildAskedFor) {
    const BuildSettings& s = program_build_settings;
#ifdef EXPECT_ADOPTER_SETTINGS
    EXPECT_TRUE(s.abort_on_failure);
    EXPECT_EQ(s.hard_time_limit_ms, 1500U);
    EXPECT_TRUE(s.unstable_gate_open);
    EXPECT_EQ(s.retries, 2U);
    EXPECT_TRUE(s.reused_workers);
#else
    EXPECT_FALSE(s.abort_on_failure);
    EXPECT_EQ(s.hard_time_limit_ms, 0U);
    EXPECT_FALSE(s.unstable_gate_open);
    EXPECT_EQ(s.retries, 0U);
    EXPECT_FALSE(s.reused_workers);
#endif
}

}  // namespace
}  // namespace tarnwick::runner
