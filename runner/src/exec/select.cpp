#include "exec/select.hpp"

#include <optional>
#include <string>
#include <utility>

#include "exec/siphash.hpp"

namespace tarnwick::runner {

namespace {

// An empty filter is found in every name in substring mode, but in exact mode it matches only an
// empty name.
bool filter_matches(std::string_view filter, std::string_view name, bool exact) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_matches(const std::vector<std::string>& filters, std::string_view name, bool exact) {
    for (const auto& f : filters) {
        if (filter_matches(f, name, exact)) {
            return true;
        }
    }
    return false;
}

// Keeps the checks that `keep` accepts (it sees each check and its position), closing them up
// in place, so that a long list is never held twice.
template <class Keep>
void keep_in_place(std::vector<SelectedCheck>& checks, Keep keep) {
    // `kept` never passes `position`, so a move only fills a slot already examined. Keeping
    // positions 1 and 3 of four moves 1 to 0 and 3 to 1, then cuts the list to two.
    std::size_t kept = 0;
    for (std::size_t position = 0; position < checks.size(); ++position) {
        if (keep(checks[position], position)) {
            if (kept != position) {
                checks[kept] = std::move(checks[position]);
            }
            ++kept;
        }
    }
    checks.resize(kept);
}

// Shifting fixes the byte order whatever the host's, so hashes agree between machines: 258 becomes
// 2, 1 and six zero bytes.
void append_le64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The filters, the skips and the expected-failure exclusion, in that order.
bool passes_filters(const RunSettings& settings, const CheckDescriptor& check) {
    if (!settings.name_filters.empty() &&
        !any_matches(settings.name_filters, check.name, settings.exact_match)) {
        return false;
    }
    if (settings.harness_filter &&
        !filter_matches(*settings.harness_filter, check.name, settings.exact_match)) {
        return false;
    }
    if (!settings.skip_filters.empty() &&
        any_matches(settings.skip_filters, check.name, settings.exact_match)) {
        return false;
    }
    return !settings.skip_expected_failures ||
           check.expected_failure.kind == ExpectedFailure::NotExpected;
}

}  // namespace

std::vector<SelectedCheck> select_checks(const RunSettings& settings, CheckTable table) {
    std::vector<SelectedCheck> selected;
    // Room for all at once: a table of many checks is not copied over as the list grows.
    selected.reserve(table.size());
    for (const CheckDescriptor* row : table) {
        const CheckDescriptor& check = *row;
        if (!passes_filters(settings, check)) {
            continue;
        }
        switch (settings.ignored_selection) {
            case IgnoredSelection::Exclude:
                selected.push_back({0, check});
                break;
            case IgnoredSelection::Include:
                selected.push_back({0, check});
                selected.back().descriptor.ignore = false;
                break;
            case IgnoredSelection::Only:
                if (check.ignore) {
                    selected.push_back({0, check});
                    selected.back().descriptor.ignore = false;
                }
                break;
        }
    }
    if (const std::optional<ShardSettings>& shard = settings.shard) {
        // Positions count in the selection, before any shuffle, so that every machine of a split
        // run derives the same partition from the same table and options.
        keep_in_place(selected, [&](const SelectedCheck&, std::size_t position) {
            return position % shard->total == shard->index;
        });
    }
    CheckId id = 0;
    for (SelectedCheck& check : selected) {
        check.id = id++;
    }
    return selected;
}

std::vector<SelectedCheck> select_checks(const RunSettings& settings,
                                         std::span<const CheckDescriptor> rows) {
    return select_checks(settings, table_of(rows));
}

SplitChecks split_benchmarks(std::vector<SelectedCheck> selected, bool run_benchmarks) {
    SplitChecks split;
    if (run_benchmarks) {
        keep_in_place(selected, [&](SelectedCheck& check, std::size_t) {
            if (!check.descriptor.is_benchmark()) {
                return true;
            }
            // Moving out of the slot is fine here: after a false return keep_in_place doesn't read
            // it again, only overwrites it or cuts it off.
            split.benchmarks.push_back(std::move(check));
            return false;
        });
    }
    split.plain = std::move(selected);
    return split;
}

void shuffle_checks(std::uint64_t seed, std::vector<SelectedCheck>& checks) {
    const std::uint64_t n = checks.size();
    // The names seed the order too, so a different selection gives a different order.
    std::string names;
    // Any change to these bytes or their order gives the same seed a different order.
    append_le64(names, n);
    for (const auto& check : checks) {
        append_le64(names, 2);
        names.append(check.descriptor.name);
        names.push_back(static_cast<char>(0xff));
        append_le64(names,
                    check.descriptor.report_only.name_padding == NamePadding::PadRight ? 1 : 0);
    }
    const std::uint64_t names_hash = siphash13(names);

    std::uint64_t state = seed;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string step;
        append_le64(step, state);
        append_le64(step, names_hash);
        state = siphash13(step);
        // Picks from the places not yet settled: with n = 5 and i = 2, j is 2, 3 or 4. The divisor
        // is at least 1, since i stays below n.
        const std::uint64_t j = i + state % (n - i);
        if (j != i) {
            std::swap(checks[i], checks[j]);
        }
    }
}

}  // namespace tarnwick::runner
