// The trivial checks as a GoogleTest program: the same number of tests, with the same names and a
// body that passes at once, registered from the same list as fixture_trivial_checks.cpp. Built as
// a user would build it (shared C++ runtime, the distribution's GoogleTest).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "trivial_checks.hpp"

namespace {

class Trivial : public testing::Test {
  public:
    void TestBody() override {}
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, bench::TRIVIAL_NAME_PATTERN, i);
        testing::RegisterTest("Trivial", name, nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Trivial; });
    }
    return RUN_ALL_TESTS();
}
