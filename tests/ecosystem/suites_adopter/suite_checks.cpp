// Fixtures, cases, suites, death checks and marks as an adopter writes them. Each fixture writes
// its tear-down to the trail file SUITE_TRAIL names, one line per check, so that a run shows it ran
// for every check.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/runner.hpp"

namespace {

void trail(const char* what) {
    if (const char* path = std::getenv("SUITE_TRAIL")) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", what);
            std::fclose(file);
        }
    }
}

struct Terrain {
    std::vector<int> heights;
    void set_up() { heights = {3, 1, 4}; }
    void tear_down() { trail("tear_down"); }
};

struct Catalogue {
    std::vector<std::string> names{"fellmoor", "tarnwick"};
};

}  // namespace

namespace terrain {

TARNWICK_CHECK_F(Terrain, has_three_heights) {
    TARNWICK_ASSERT_EQ(heights.size(), 3);
}

TARNWICK_CHECK_F(Terrain, peak_is_five) {
    TARNWICK_ASSERT_EQ(heights[2], 5);
}

TARNWICK_CHECK_F(Terrain, throws_on_a_hole) {
    throw std::out_of_range("no height at 9");
}

namespace heights {
TARNWICK_CHECK_F_CASES(Terrain, is_below, int limit, tarnwick::runner::cases(5, 4, 2)) {
    TARNWICK_ASSERT(heights[2] < limit, "too high");
}
}  // namespace heights

}  // namespace terrain

namespace network {

TARNWICK_CHECK_CASES(port_is_unprivileged, std::uint16_t port,
                     tarnwick::runner::cases(tarnwick::runner::labeled("http", std::uint16_t{80}),
                                             std::uint16_t{8080})) {
    TARNWICK_ASSERT(port >= 1024, "privileged port");
}

TARNWICK_CHECK_TYPES(widths_hold_a_port, T, (std::uint8_t, std::uint16_t, std::uint32_t)) {
    TARNWICK_ASSERT(sizeof(T) >= 2, "too narrow");
}

TARNWICK_CHECK(knows_the_catalogue) {
    TARNWICK_ASSERT_EQ(tarnwick::runner::shared<Catalogue>().names.size(), 2);
}

}  // namespace network

// Death checks and marks.
namespace guards {

TARNWICK_CHECK(aborts_on_a_bad_packet, tarnwick::runner::expect_signal(SIGABRT)) {
    std::abort();
}

TARNWICK_CHECK(exits_on_a_bad_config, tarnwick::runner::expect_exit(2)) {
    std::exit(3);  // fails: the wrong status
}

TARNWICK_CHECK(binds_the_port, tarnwick::runner::exclusive()) {}

TARNWICK_CHECK(bakes_in_time, tarnwick::runner::time_limit(std::chrono::seconds(10))) {}

}  // namespace guards

TARNWICK_CHECK(stands_alone) {}
