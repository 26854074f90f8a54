// The trivial checks as a Catch2 program (Debian's Catch2 2): the same number of test cases, with
// the same names and a body that passes at once, registered from the same list as
// fixture_trivial_checks.cpp. Built as a user of the distribution's package would build it.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "trivial_checks.hpp"

namespace {

void passes() {}

}  // namespace

int main(int argc, char** argv) {
    // The registry keeps references to the names: they live as long as the program.
    static std::vector<std::string> names(CHECK_COUNT);
    std::vector<std::unique_ptr<Catch::AutoReg>> registered;
    registered.reserve(CHECK_COUNT);
    for (std::size_t i = 0; i < CHECK_COUNT; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, bench::TRIVIAL_NAME_PATTERN, i);
        names[i] = name;
        registered.push_back(std::make_unique<Catch::AutoReg>(
            Catch::makeTestInvoker(&passes), Catch::SourceLineInfo(__FILE__, __LINE__),
            Catch::StringRef(),
            Catch::NameAndTags{Catch::StringRef(names[i]), Catch::StringRef()}));
    }
    return Catch::Session().run(argc, argv);
}
