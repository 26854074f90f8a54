/*
 * Tests which checks are selected, how benchmarks are split off and how a list is shuffled. Tables
 * of bare descriptors go through select_checks, and its result is passed on to split_benchmarks or
 * shuffle_checks before names_of reduces it to names for comparison. Ids are expected to stay
 * table positions throughout, so a shuffled or split check can still be traced to its row. The
 * hash functions are tested separately against known values.
 */
#include "exec/select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec/siphash.hpp"

namespace tarnwick::runner {
namespace {

// The expected results below depend on the spelling of these four names. "public" occurs in three
// of them and "identity" in one, and the pinned shuffle orders change with the names as well.
constexpr std::string_view IDENTITY =
    "generated_scenery_identity_stable_id_is_canonical_and_unique";
constexpr std::string_view CONSTANTS = "public_constants_have_expected_values";
constexpr std::string_view NOISE = "public_noise_helpers_callable";
constexpr std::string_view TYPES = "public_types_construct_and_compare";

// The order of the arguments is the table order that selection must keep, and the index that ids
// refer to.
std::vector<CheckDescriptor> named(std::initializer_list<std::string_view> names) {
    std::vector<CheckDescriptor> checks;
    for (auto name : names) {
        CheckDescriptor d;
        d.name = name;
        checks.push_back(d);
    }
    return checks;
}

std::vector<std::string> names_of(const std::vector<SelectedCheck>& checks) {
    std::vector<std::string> out;
    out.reserve(checks.size());
    for (const auto& c : checks) {
        out.emplace_back(c.descriptor.name);
    }
    return out;
}

// The exact flag governs filters and skips alike, as the two "exact" groups of cases show.
struct SelectCase {
    const char* label;
    std::vector<std::string> filters;
    std::vector<std::string> skips;
    bool exact;
    std::vector<std::string> expected;
};

TEST(SelectChecks, FiltersAndSkipsKeepTableOrder) {
    const auto table = named({IDENTITY, CONSTANTS, NOISE, TYPES});
    // Converted once here because a string_view does not turn into a std::string implicitly in the
    // expected lists.
    const std::string id(IDENTITY), co(CONSTANTS), no(NOISE), ty(TYPES);
    // The result follows the table, not the filters: "noise" is given before "identity", yet the
    // identity check comes first. Skips apply to what the filters leave, so "public" without
    // "types" keeps two of its three matches.
    const std::vector<SelectCase> cases = {
        {"no filter", {}, {}, false, {id, co, no, ty}},
        {"substring", {"public"}, {}, false, {co, no, ty}},
        {"exact needs the whole name", {"public"}, {}, true, {}},
        {"exact whole name", {no}, {}, true, {no}},
        {"any filter matches", {"noise", "identity"}, {}, false, {id, no}},
        {"empty filter matches all", {""}, {}, false, {id, co, no, ty}},
        {"skip substring", {}, {"noise"}, false, {id, co, ty}},
        {"exact skip needs the whole name", {}, {"noise"}, true, {id, co, no, ty}},
        {"skip after filter", {"public"}, {"types"}, false, {co, no}},
        {"nothing matches", {"zzz"}, {}, false, {}},
    };
    for (const auto& c : cases) {
        // Fresh settings for each case, so no filter carries over from the one before.
        RunSettings settings;
        settings.name_filters = c.filters;
        settings.skip_filters = c.skips;
        settings.exact_match = c.exact;
        EXPECT_EQ(names_of(select_checks(settings, table)), c.expected) << c.label;
    }
}

// A harness's filter narrows what the command line selects: a check must match both, and the
// harness's filter matches the way the command line's filters do.
TEST(SelectChecks, HarnessFilterNarrowsTheCommandLinesSelection) {
    const auto table = named({IDENTITY, CONSTANTS, NOISE, TYPES});
    const std::string id(IDENTITY), co(CONSTANTS), no(NOISE), ty(TYPES);
    struct Case {
        const char* label;
        std::string harness;
        std::vector<std::string> filters;
        std::vector<std::string> skips;
        bool exact;
        std::vector<std::string> expected;
    };
    // In "both must match", "public" allows three checks and the command line's two filters allow
    // the noise and identity checks; only the noise check is in both sets. In "no widening" the
    // two sets share nothing, so the result is empty.
    const std::vector<Case> cases = {
        {"alone", "public", {}, {}, false, {co, no, ty}},
        {"both must match", "public", {"noise", "identity"}, {}, false, {no}},
        {"no widening", "noise", {"constants"}, {}, false, {}},
        {"skips still apply", "public", {}, {"types"}, false, {co, no}},
        {"exact needs the whole name", "noise", {}, {}, true, {}},
        {"exact whole name", no, {}, {}, true, {no}},
        {"empty matches all", "", {}, {}, false, {id, co, no, ty}},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        settings.harness_filter = c.harness;
        settings.name_filters = c.filters;
        settings.skip_filters = c.skips;
        settings.exact_match = c.exact;
        EXPECT_EQ(names_of(select_checks(settings, table)), c.expected) << c.label;
    }
}

TEST(SelectChecks, IgnoreSelectionAndExpectedFailures) {
    auto table = named({"a_plain", "b_ignored", "c_should_fail", "d_ignored_should_fail"});
    // The four rows cover each combination of ignored and expected to fail, so the two settings
    // can be seen to act independently.
    table[1].ignore = true;
    table[2].expected_failure = {ExpectedFailure::Expected, {}};
    table[3].ignore = true;
    table[3].expected_failure = {ExpectedFailure::ExpectedWithMessage, "boom"};

    struct Case {
        IgnoredSelection selection;
        bool skip_expected;
        std::vector<std::string> names;
        std::vector<bool> ignore_flags;
    };
    // Exclude keeps ignored checks in the selection with their flag set, so that they can still be
    // reported. Include clears the flag so that they run. Only drops the unflagged checks and
    // clears the flag on the rest. Skipping expected failures then removes rows 2 and 3, which
    // leaves just "b_ignored" under Only.
    const std::vector<Case> cases = {
        {IgnoredSelection::Exclude,
         false,
         {"a_plain", "b_ignored", "c_should_fail", "d_ignored_should_fail"},
         {false, true, false, true}},
        {IgnoredSelection::Include,
         false,
         {"a_plain", "b_ignored", "c_should_fail", "d_ignored_should_fail"},
         {false, false, false, false}},
        {IgnoredSelection::Only, false, {"b_ignored", "d_ignored_should_fail"}, {false, false}},
        {IgnoredSelection::Only, true, {"b_ignored"}, {false}},
        {IgnoredSelection::Exclude, true, {"a_plain", "b_ignored"}, {false, true}},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        settings.ignored_selection = c.selection;
        settings.skip_expected_failures = c.skip_expected;
        // The same table serves every case, so select_checks must change flags on its own copies;
        // the check after the loop confirms this.
        const auto selected = select_checks(settings, table);
        EXPECT_EQ(names_of(selected), c.names);
        std::vector<bool> flags;
        flags.reserve(selected.size());
        for (const auto& s : selected) {
            flags.push_back(s.descriptor.ignore);
        }
        EXPECT_EQ(flags, c.ignore_flags);
    }
    // The table itself is never touched.
    EXPECT_TRUE(table[1].ignore);
}

TEST(SplitBenchmarks, BenchmarksRunLastOnlyWhenBenchmarking) {
    auto checks = named({"a", "b_bench", "c"});
    // A bench function is what makes this row a benchmark; its body is never called here, so it
    // can be empty.
    checks[1].bench = [](Bencher&) {};
    const auto with = split_benchmarks(select_checks(RunSettings{}, checks), true);
    EXPECT_EQ(names_of(with.plain), (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(with.benchmarks.size(), 1u);
    // Splitting does not renumber: "b_bench" keeps id 1 and "c" keeps id 2, although "c" is now
    // second in its list.
    EXPECT_EQ(with.benchmarks[0].id, 1u);
    EXPECT_EQ(with.plain[1].id, 2u);

    // Without benchmarking the row stays in its place among the plain checks instead of moving to
    // the end.
    const auto without = split_benchmarks(select_checks(RunSettings{}, checks), false);
    EXPECT_EQ(names_of(without.plain), (std::vector<std::string>{"a", "b_bench", "c"}));
    EXPECT_TRUE(without.benchmarks.empty());
}

// The round function pinned down by the published test vector of SipHash-2-4 (key 00..0f,
// message 00..0e), and the empty message under the same key.
TEST(SipHash, PublishedVectorsOfTheTwoFourVariant) {
    // The key bytes are read as two little-endian words, so byte 00 is the lowest byte of k0 and
    // byte 08 the lowest of k1.
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    // Built byte by byte because the message starts with a zero byte, where a string made from a
    // plain literal would end. Its 15 bytes exercise one full 8-byte block and a 7-byte tail.
    std::string message;
    for (int i = 0; i < 15; ++i) {
        message.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(siphash(2, 4, k0, k1, message), 0xa129ca6149be45e5ULL);
    EXPECT_EQ(siphash(2, 4, k0, k1, ""), 0x726fdb47dd0e0e31ULL);
    // Ties the short form to the general function with one and three rounds; the next line shows
    // that the round counts matter to the result.
    EXPECT_EQ(siphash13(message), siphash(1, 3, 0, 0, message));
    EXPECT_NE(siphash13(message), siphash(2, 4, 0, 0, message));
}

// Default settings select everything, so this gives each check its table position as id.
std::vector<SelectedCheck> numbered(const std::vector<CheckDescriptor>& checks) {
    return select_checks(RunSettings{}, checks);
}

TEST(ShuffleChecks, KnownOrdersOfTheProgramsChecks) {
    const std::string id(IDENTITY), co(CONSTANTS), no(NOISE), ty(TYPES);
    const auto table = named({IDENTITY, CONSTANTS, NOISE, TYPES});
    // Fixed orders, so a change to the shuffle that would make a known seed give another order is
    // caught. Seed 0 is an ordinary seed and also reorders the list.
    const std::vector<std::pair<std::uint64_t, std::vector<std::string>>> cases = {
        {0, {id, no, ty, co}},
        {1, {co, no, ty, id}},
        {42, {no, id, co, ty}},
    };
    for (const auto& [seed, expected] : cases) {
        // Shuffling works in place, so each seed needs a newly numbered list.
        auto checks = numbered(table);
        shuffle_checks(seed, checks);
        EXPECT_EQ(names_of(checks), expected) << "seed " << seed;
    }
}

TEST(ShuffleChecks, OrderDependsOnTheSelectedNamesAndKeepsIds) {
    const auto all = named({IDENTITY, CONSTANTS, NOISE, TYPES});
    const auto some = named({CONSTANTS, NOISE, TYPES});
    // Across seeds, the three names must not always fall in the relative order the full list
    // gives them: the names hash differs.
    bool differs = false;
    for (std::uint64_t seed = 0; seed < 20 && !differs; ++seed) {
        auto full = numbered(all);
        auto part = numbered(some);
        shuffle_checks(seed, full);
        shuffle_checks(seed, part);
        // Dropping the identity check leaves the relative order of the other three. For seed 0 the
        // full order is identity, noise, types, constants, so noise, types, constants is compared
        // with the short list.
        std::vector<std::string> full_without_identity;
        for (const auto& n : names_of(full)) {
            if (n != IDENTITY) {
                full_without_identity.push_back(n);
            }
        }
        // One differing seed is enough and ends the loop; single seeds may agree by chance, hence
        // up to 20 tries.
        differs = full_without_identity != names_of(part);
    }
    EXPECT_TRUE(differs);

    auto checks = numbered(all);
    shuffle_checks(7, checks);
    auto again = numbered(all);
    shuffle_checks(7, again);
    // The same seed and the same names must give the same order, or a run could not be repeated
    // from its seed.
    EXPECT_EQ(names_of(checks), names_of(again));
    for (const auto& c : checks) {
        // After the shuffle an id must still lead to the table row that the check came from.
        EXPECT_EQ(all[c.id].name, c.descriptor.name);
    }
}

TEST(ShuffleChecks, EmptyAndSingleLists) {
    std::vector<SelectedCheck> none;
    // Neither list has anything to swap. The empty one matters most, because an unsigned size
    // minus one would wrap around.
    shuffle_checks(3, none);
    EXPECT_TRUE(none.empty());
    auto one = numbered(named({"only"}));
    shuffle_checks(3, one);
    EXPECT_EQ(names_of(one), (std::vector<std::string>{"only"}));
}

}  // namespace
}  // namespace tarnwick::runner
