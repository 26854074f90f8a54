// The values of a parameterised check, as its cases keep them: every value, in order, unchanged
// by the moves that growing the store makes, labelled or not.
#include <gtest/gtest.h>

#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/runner/cases.hpp"
#include "tarnwick/runner/render.hpp"

namespace {

using tarnwick::runner::Labeled;
namespace detail = tarnwick::runner::detail;

// Long enough that a value lives on the heap, so that a move that lost it would show.
std::string long_text(std::size_t index) {
    return "the value of case " + std::to_string(index) + std::string(40, '.');
}

constexpr std::size_t COUNT = 37;

// Ranges with no size(), so the store grows as it reads them.
const std::string LABELS[] = {"north", "east", "south", "west"};

std::list<Labeled<std::string>> labelled() {
    std::list<Labeled<std::string>> all;
    for (std::size_t index = 0; index < COUNT; ++index) {
        all.push_back({LABELS[index % 4], long_text(index)});
    }
    return all;
}

std::list<std::string> unlabelled() {
    std::list<std::string> all;
    for (std::size_t index = 0; index < COUNT; ++index) {
        all.push_back(long_text(index));
    }
    return all;
}

struct Listed final : detail::CaseSink {
    std::vector<detail::CaseInfo> cases;
    void add(detail::CaseInfo one) override { cases.push_back(std::move(one)); }
};

template <auto Make>
void expect_every_value_in_order(bool labels) {
    Listed listed;
    detail::expand_values<std::string, Make>(listed);
    ASSERT_EQ(listed.cases.size(), COUNT);
    const auto& values = detail::case_values<std::string, Make>();
    ASSERT_EQ(values.size(), COUNT);
    for (std::size_t index = 0; index < COUNT; ++index) {
        EXPECT_EQ(values[index].value, long_text(index)) << index;
        EXPECT_EQ(listed.cases[index].text, tarnwick::runner::quoted(long_text(index))) << index;
        EXPECT_EQ(listed.cases[index].labeled, labels) << index;
        EXPECT_EQ(listed.cases[index].label, labels ? LABELS[index % 4] : "") << index;
    }
}

TEST(CaseValues, KeepEveryValueInOrderAsTheyGrow) {
    expect_every_value_in_order<&unlabelled>(false);
    expect_every_value_in_order<&labelled>(true);
}

// Values written out one by one, of a type without a default constructor.
struct Cell {
    explicit Cell(int at) : x(at) {}
    int x;
    static constexpr std::string_view debug_name = "Cell";
    template <class F>
    void for_each_field(F&& f) const {
        f("x", x);
    }
};

auto written_out() {
    return tarnwick::runner::cases(Cell{3}, tarnwick::runner::labeled("far", Cell{1 << 20}),
                                   Cell{-1});
}

TEST(CaseValues, WrittenOutOneByOne) {
    Listed listed;
    detail::expand_values<Cell, &written_out>(listed);
    ASSERT_EQ(listed.cases.size(), 3U);
    EXPECT_EQ(listed.cases[0].text, "Cell { x: 3 }");
    EXPECT_TRUE(listed.cases[1].labeled);
    EXPECT_EQ(listed.cases[1].label, "far");
    EXPECT_EQ(listed.cases[1].text, "Cell { x: 1048576 }");
    EXPECT_EQ((detail::case_values<Cell, &written_out>()[2].value.x), -1);
}

}  // namespace
