// my_checks.cpp
#include <gmock/gmock.h>

#include <vector>

#include "tarnwick/runner.hpp"
#include "tarnwick/runner/gmock.hpp"

class Oven {
  public:
    virtual ~Oven() = default;
    virtual int bake(int cell) = 0;
};

class MockOven : public Oven {
  public:
    MOCK_METHOD(int, bake, (int cell), (override));
};

// The code under test: bakes cells 0 to count - 1, once each.
int bake_all(Oven& oven, int count) {
    int baked = 0;
    for (int cell = 0; cell < count; ++cell) {
        baked += oven.bake(cell);
    }
    return baked;
}

TARNWICK_CHECK(bakes_three_cells) {
    MockOven oven;
    // Cells 0, 1 and 2 all fit Lt(3) and return 1 each, so the sum is 3.
    EXPECT_CALL(oven, bake(testing::Lt(3))).Times(3).WillRepeatedly(testing::Return(1));
    TARNWICK_ASSERT_EQ(bake_all(oven, 3), 3);
}

TARNWICK_CHECK(bakes_every_cell) {
    MockOven oven;
    EXPECT_CALL(oven, bake(testing::_)).Times(3).WillRepeatedly(testing::Return(1));
    // With a count of 2 only cells 0 and 1 are baked, one call short of three; gMock reports it
    // when oven goes out of scope.
    bake_all(oven, 2);
}

TARNWICK_CHECK(baked_cells_in_order) {
    const std::vector<int> cells{0, 1};
    // The second element is 1, which isn't greater than 1.
    TARNWICK_EXPECT_THAT(cells, testing::ElementsAre(0, testing::Gt(1)));
}
