// The trivial checks as a doctest program (Debian's doctest): the same number of test cases, with
// the same names and a body that passes at once, registered from the same list as
// fixture_trivial_checks.cpp.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "trivial_checks.hpp"

namespace {

void passes() {}

}  // namespace

int main(int argc, char** argv) {
    // The registry keeps pointers to the names. Test cases are told apart by file and line, so
    // each gets a line of its own.
    static std::vector<std::string> names(CHECK_COUNT);
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, bench::TRIVIAL_NAME_PATTERN, i);
        names[i] = name;
        doctest::detail::regTest(
            doctest::detail::TestCase(&passes, __FILE__, static_cast<unsigned>(i + 1),
                                      doctest_detail_test_suite_ns::getCurrentTestSuite()) *
            names[i].c_str());
    }
    doctest::Context context(argc, argv);
    return context.run();
}
