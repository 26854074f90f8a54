// Pins the source positions that the assertion and check macros capture, so that a compiler
// which places a macro's position differently fails this probe. Built and run by each compiler
// the project uses, on its own: clang and GCC capture positions by different means, and clang
// does not build the runner library, so the probe stands in for the library's failure path and
// registry and needs nothing but the public headers. Positions that are constants are pinned
// by static assertions; those of assertions that continue into their arguments, by running them.
#include <cstdio>
#include <string>
#include <string_view>

#include "tarnwick/runner/assert.hpp"
#include "tarnwick/runner/check.hpp"

constexpr tarnwick::runner::SourceLocation HERE = TARNWICK_HERE;
static_assert(HERE.line == 14 && HERE.column == 51);
static_assert(std::string_view(HERE.file) ==
              "crates/tarnwick-scenery-bake/tests/assertion_position_probe.cpp");

// As the checks write them: the statement indented by four spaces, so column 5.
// clang-format off
struct Statements {
    static constexpr auto EQ =
    TARNWICK_ASSERT_EQ;
    static constexpr auto NE =
    TARNWICK_ASSERT_NE;
    static constexpr auto LT =
    TARNWICK_ASSERT_LT;
    static constexpr auto GE =
    TARNWICK_ASSERT_GE;
};
// clang-format on
static_assert(Statements::EQ.site.where().line == 23 && Statements::EQ.site.where().column == 5);
static_assert(Statements::NE.site.where().line == 25 && Statements::NE.site.where().column == 5);
static_assert(Statements::LT.site.where().line == 27 && Statements::LT.site.where().column == 5);
static_assert(Statements::GE.site.where().line == 29 && Statements::GE.site.where().column == 5);

// A declared check records where its name stands: the name starts 15 columns after the macro.
// clang-format off
TARNWICK_CHECK(named_in_column_sixteen) {}
   TARNWICK_CHECK(named_in_column_nineteen, tarnwick::runner::ignore("slow"), tarnwick::runner::CheckKind::Integration) {
}
// clang-format on
constexpr tarnwick::runner::CheckDescriptor FIRST = named_in_column_sixteen_runner_row;
static_assert(FIRST.name == "named_in_column_sixteen" && FIRST.start_line == 39 &&
              FIRST.start_col == 16 && FIRST.end_line == 39 && FIRST.end_col == 16 + 23);
static_assert(FIRST.source_path == HERE.file && FIRST.kind == tarnwick::runner::CheckKind::Unit &&
              !FIRST.ignore);
constexpr tarnwick::runner::CheckDescriptor SECOND = named_in_column_nineteen_runner_row;
static_assert(SECOND.start_line == 40 && SECOND.start_col == 19 && SECOND.end_line == 40 &&
              SECOND.end_col == 19 + 24);
static_assert(SECOND.ignore && SECOND.ignore_message == "slow" &&
              SECOND.kind == tarnwick::runner::CheckKind::Integration);

// The library's side, reduced to what the probe needs: a failure hands its position back.
namespace tarnwick::runner {
std::string comparison_message(Comparison, std::string_view, std::string_view, std::string_view) {
    return {};
}
void render_signed(std::string&, std::int64_t) {}
}  // namespace tarnwick::runner
namespace tarnwick::runner::detail {
void fail_assertion(std::string, StepSite site, bool) {
    throw site.where();
}
void fail_with_thrown(std::string, StepSite site) {
    throw site.where();
}
void register_check(const CheckDescriptor&) {}
}  // namespace tarnwick::runner::detail

template <class Statement>
tarnwick::runner::SourceLocation failing_at(Statement statement) {
    try {
        statement();
    } catch (tarnwick::runner::SourceLocation where) {
        return where;
    }
    return {};
}

int main() {
    // clang-format off
    const tarnwick::runner::SourceLocation failed[] = {
        failing_at([] { TARNWICK_ASSERT(1 > 2); }),
        failing_at([] {
            TARNWICK_ASSERT(false,
                          "text");
        }),
        failing_at([] { TARNWICK_ASSERT_THROWS(int, 0); }),
        failing_at([] { TARNWICK_ASSERT_NO_THROW(throw 1); }),
        failing_at([] { TARNWICK_EXPECT(1 > 2); }),
        failing_at([] {   TARNWICK_EXPECT_EQ(1, 2); }),
        failing_at([] { TARNWICK_EXPECT_THROWS(int, 0); }),
        failing_at([] { TARNWICK_EXPECT_NO_THROW(throw 1); }),
    };
    // clang-format on
    const struct {
        unsigned line;
        unsigned column;
    } expected[] = {{84, 25}, {86, 13}, {89, 25}, {90, 25}, {91, 25}, {92, 27}, {93, 25}, {94, 25}};
    int status = 0;
    for (int i = 0; i < 8; ++i) {
        if (failed[i].line != expected[i].line || failed[i].column != expected[i].column) {
            std::printf("statement %d: at %u:%u, expected %u:%u\n", i, unsigned{failed[i].line},
                        unsigned{failed[i].column}, expected[i].line, expected[i].column);
            status = 1;
        }
    }
    return status;
}
