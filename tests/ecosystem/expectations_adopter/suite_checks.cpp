// suite_checks.cpp
#include <gmock/gmock.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnwick/runner.hpp"
#include "tarnwick/runner/gmock.hpp"

namespace match = tarnwick::runner::match;

// Shown only through its operator<<.
struct Cell {
    int x, y;
    bool operator==(const Cell&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Cell& c) {
    return out << "cell " << c.x << "," << c.y;
}

// A hand-written matcher that TARNWICK_EXPECT_THAT takes directly, with no base class. For 7,
// matches is false and explain appends "it leaves 1".
struct IsEven {
    bool matches(int value) const { return value % 2 == 0; }
    void describe(std::string& out) const { out += "is even"; }
    void explain(std::string& out, int value) const {
        out += "it leaves ";
        tarnwick::runner::render_to(out, value % 2);
    }
};

class Oven {
  public:
    virtual ~Oven() = default;
    virtual int bake(int cell) = 0;
};

class MockOven : public Oven {
  public:
    MOCK_METHOD(int, bake, (int cell), (override));
};

// Only a negative cell throws, so bake(-2) gives "cell -2 is outside the landblock" while bake(3)
// returns normally; the checks below rely on both the type and the text.
void bake(int cell) {
    if (cell < 0) {
        throw std::out_of_range("cell " + std::to_string(cell) + " is outside the landblock");
    }
}

TARNWICK_CHECK(every_kind_holds) {
    const std::vector<int> cells{4, 5, 6};
    TARNWICK_EXPECT(cells.size() == 3);
    TARNWICK_EXPECT_EQ(cells[0], 4);
    TARNWICK_EXPECT_NE(cells[0], 5);
    TARNWICK_EXPECT_LT(cells[0], 5);
    TARNWICK_EXPECT_LE(cells[0], 4);
    TARNWICK_EXPECT_GT(cells[1], 4);
    TARNWICK_EXPECT_GE(cells[1], 5);
    TARNWICK_EXPECT_THROWS(std::out_of_range, cells.at(3));
    TARNWICK_EXPECT_NO_THROW(cells.at(2));
    TARNWICK_EXPECT_NEAR(0.1 + 0.2, 0.3, 1e-12);
    // Mixed signedness at the edge of the tolerance: plain 7 - 8u would wrap to a huge unsigned
    // number, while the true distance is 1, just the amount allowed.
    TARNWICK_ASSERT_NEAR(7, 8u, 1);
    TARNWICK_SCOPE("row ", 2);
    TARNWICK_CAPTURE(cells[2]);
    TARNWICK_EXPECT_THAT(std::string("cell-12"), match::contains("ll-"));
    TARNWICK_ASSERT_THAT(std::string("cell-12"), match::starts_with("cell"));
    TARNWICK_EXPECT_THAT(std::string("cell-12"), match::ends_with("12"));
    TARNWICK_EXPECT_THAT(std::string("cell-12"), match::matches_regex("cell-[0-9]+"));
    TARNWICK_EXPECT_THAT(std::string(), match::is_empty());
    TARNWICK_EXPECT_THAT(cells, match::size_is(3));
    TARNWICK_EXPECT_THAT(cells, match::contains_element(5));
    TARNWICK_EXPECT_THAT(cells, match::elements_are(4, 5, 6));
    TARNWICK_EXPECT_THAT(1.1, match::near(1.0, 0.25));
    TARNWICK_EXPECT_THAT(101.0, match::within_rel(100.0, 0.01));
    TARNWICK_EXPECT_THAT(1.0f, match::within_ulps(1.0f, 1));
    TARNWICK_EXPECT_THAT(cells, match::all_of(match::size_is(3), match::contains_element(6)));
    TARNWICK_EXPECT_THAT(cells, match::any_of(match::is_empty(), match::contains_element(6)));
    TARNWICK_EXPECT_THAT(std::string("cell"), match::not_(match::contains("a9")));
    TARNWICK_EXPECT_THAT(8, IsEven{});
    TARNWICK_EXPECT_THAT(cells, testing::ElementsAre(4, testing::Gt(4), 6));
    TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, bake(-2), "outside");
    TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(-2), match::starts_with("cell -2"));
    // Braces don't shield a comma from the preprocessor, so the parentheses keep the second Cell
    // whole as one macro argument.
    TARNWICK_EXPECT_EQ(Cell{1, 2}, (Cell{1, 2}));
    MockOven oven;
    // Both calls below, with 0 and 2, are under 3 and return 1, giving the sum 2; gMock checks the
    // count of two when oven is destroyed.
    EXPECT_CALL(oven, bake(testing::Lt(3))).Times(2).WillRepeatedly(testing::Return(1));
    TARNWICK_ASSERT_EQ(oven.bake(0) + oven.bake(2), 2);
}

// An EXPECT records its failure and lets the check go on, so all three are reached: the size is 2,
// heights[0] is 4, and heights[1] equals 5.
TARNWICK_CHECK(three_expectations_fail) {
    const std::vector<int> heights{4, 5};
    TARNWICK_EXPECT_EQ(heights.size(), 3);
    TARNWICK_EXPECT(heights[0] == 5);
    TARNWICK_EXPECT_NE(heights[1], 5, "cell ", 1);
}

TARNWICK_CHECK(judged_by_the_first, tarnwick::runner::expect_failure("left: 2")) {
    TARNWICK_EXPECT_EQ(2, 3);
    TARNWICK_EXPECT_EQ(4, 3);
}

// Only the ASSERT's failure has 4 on the left; the first failure, with 2 there, doesn't hold the
// wanted text.
TARNWICK_CHECK(not_judged_by_the_second, tarnwick::runner::expect_failure("left: 4")) {
    TARNWICK_EXPECT_EQ(2, 3);
    TARNWICK_ASSERT_EQ(4, 3);
}

TARNWICK_CHECK(near_fails) {
    TARNWICK_EXPECT_NEAR(12.53, 12.5, 0.025, "cell ", 3);
    // A distance is never below zero, so a negative tolerance can't be met even by equal values.
    TARNWICK_EXPECT_NEAR(1.0, 1.0, -0.5);
    TARNWICK_ASSERT_NEAR(7, 3u, 2);
    TARNWICK_EXPECT_NEAR(0, 100, 1);  // not reached: the assertion above ended the check
}

TARNWICK_CHECK(matchers_fail) {
    const std::vector<int> cells{4, 5, 7};
    TARNWICK_EXPECT_THAT(std::string("landblock-12"), match::contains("cell"));
    TARNWICK_EXPECT_THAT(cells, match::elements_are(4, 5, 6), "row ", 2);
    TARNWICK_EXPECT_THAT(cells, match::all_of(match::size_is(3), match::contains_element(6)));
    // The nearest float to 1.0000002 lies two steps above 1.0f, one more than allowed.
    TARNWICK_EXPECT_THAT(1.0000002f, match::within_ulps(1.0f, 1));
    TARNWICK_EXPECT_THAT(103.0, match::within_rel(100.0, 0.01));
    TARNWICK_EXPECT_THAT(7, IsEven{});
    TARNWICK_EXPECT_THAT(cells, testing::ElementsAre(4, testing::Gt(5), 7));
    TARNWICK_EXPECT_THAT(std::string("cell-12"), match::matches_regex("cell-(12"));
    TARNWICK_ASSERT_THAT(std::string("cell"), match::not_(match::starts_with("ce")));
}

// One miss of each kind: the right type with the wrong text, the wrong type with the right text,
// and no exception at all.
TARNWICK_CHECK(throws_with_fails) {
    TARNWICK_EXPECT_THROWS_WITH(std::out_of_range, bake(-2), "inside");
    TARNWICK_EXPECT_THROWS_WITH(std::invalid_argument, bake(-2), "outside");
    TARNWICK_ASSERT_THROWS_WITH(std::out_of_range, bake(3), match::starts_with("cell"));
}

TARNWICK_CHECK(cells_in_scope) {
    for (const Cell cell : {Cell{0, 0}, Cell{3, -1}}) {
        TARNWICK_SCOPE("landblock ", 7, " at ", cell);
        const int slope = cell.x * 2;
        TARNWICK_CAPTURE(cell.x, slope);
        // The slope is 0 for the first cell and 6 for the second, so only the second pass fails.
        TARNWICK_EXPECT_LE(slope, 4);
    }
    TARNWICK_ASSERT_EQ(Cell{3, -1}, (Cell{3, 1}));
}

TARNWICK_CHECK(needs_a_gpu) {
    const int gpus = 0;
    if (gpus == 0) {
        TARNWICK_SKIP("no GPU on this machine (", gpus, " found)");
    }
    TARNWICK_ASSERT(false);  // not reached: the skip ended the check
}

TARNWICK_CHECK(fails_then_skips) {
    TARNWICK_EXPECT_EQ(1, 2);
    // The failure above is already recorded when the skip comes.
    TARNWICK_SKIP("too late");
}

// The one call fits, but three are expected; gMock reports the shortfall when oven is destroyed,
// after the last statement, so no assertion in the body fails.
TARNWICK_CHECK(oven_left_unfinished) {
    MockOven oven;
    EXPECT_CALL(oven, bake(testing::_)).Times(3).WillRepeatedly(testing::Return(1));
    oven.bake(0);
}
