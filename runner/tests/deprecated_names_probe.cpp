// The names of the releases before 1.0 keep working, through the old include paths: checks and
// assertions declared with them record the same positions as under the new names, and each old
// name warns (the test that builds this probe with warnings shown looks for every replacement).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "runner/runner.hpp"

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

constexpr tarnwick::runner::SourceLocation HERE = RUNNER_HERE;
static_assert(HERE.line == 28 && HERE.column == 51);

// clang-format off
RUNNER_CHECK(old_style_check, runner::ignore("slow"), runner::CheckKind::Integration) {}
// clang-format on
constexpr tarnwick::runner::CheckDescriptor OLD = old_style_check_runner_row;
static_assert(OLD.start_line == 32 && OLD.start_col == 14 && OLD.end_col == 14 + 15);
static_assert(OLD.ignore && OLD.kind == tarnwick::runner::CheckKind::Integration);

template <class Statement>
tarnwick::runner::SourceLocation failing_at(Statement statement) {
    try {
        statement();
    } catch (tarnwick::runner::SourceLocation where) {
        return where;
    }
    return {};
}

struct Failed {
    tarnwick::runner::SourceLocation where;
    unsigned line;
};

int main() {
    // clang-format off
    const Failed failed[] = {
        {failing_at([] { RUNNER_ASSERT(1 > 2); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_EQ(1, 2); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_NE(1, 1); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_LT(2, 1); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_LE(2, 1); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_GT(1, 2); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_GE(1, 2, "context"); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_THROWS(int, 0); }), __LINE__},
        {failing_at([] { RUNNER_ASSERT_NO_THROW(throw 1); }), __LINE__},
    };
    // clang-format on
    int status = 0;
    for (const Failed& f : failed) {
        if (f.where.line != f.line || f.where.column != 26) {
            std::printf("assertion on line %u: failed at %u:%u, expected %u:26\n", f.line,
                        unsigned{f.where.line}, unsigned{f.where.column}, f.line);
            status = 1;
        }
    }
    return status;
}
