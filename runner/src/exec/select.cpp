#include "exec/select.hpp"

#include <string>
#include <utility>

#include "exec/siphash.hpp"

namespace runner {

namespace {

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

// Positions count in the selection, before any shuffle, so that every machine of a split run
// derives the same partition from the same table and options.
void keep_shard(const ShardSettings& shard, std::vector<CheckDescriptor>& selected) {
    std::size_t kept = 0;
    for (std::size_t position = 0; position < selected.size(); ++position) {
        if (position % shard.total == shard.index) {
            if (kept != position) {
                selected[kept] = std::move(selected[position]);
            }
            ++kept;
        }
    }
    selected.resize(kept);
}

void append_le64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

}  // namespace

std::vector<CheckDescriptor> select_checks(const RunSettings& settings,
                                           std::span<const CheckDescriptor> checks) {
    std::vector<CheckDescriptor> selected;
    // Room for all at once: a table of many checks is not copied over as the list grows.
    selected.reserve(checks.size());
    for (const auto& check : checks) {
        if (!settings.name_filters.empty() &&
            !any_matches(settings.name_filters, check.name, settings.exact_match)) {
            continue;
        }
        if (!settings.skip_filters.empty() &&
            any_matches(settings.skip_filters, check.name, settings.exact_match)) {
            continue;
        }
        if (settings.skip_expected_failures &&
            check.expected_failure.kind != ExpectedFailure::NotExpected) {
            continue;
        }
        switch (settings.ignored_selection) {
            case IgnoredSelection::Exclude:
                selected.push_back(check);
                break;
            case IgnoredSelection::Include:
                selected.push_back(check);
                selected.back().ignore = false;
                break;
            case IgnoredSelection::Only:
                if (check.ignore) {
                    selected.push_back(check);
                    selected.back().ignore = false;
                }
                break;
        }
    }
    if (settings.shard) {
        keep_shard(*settings.shard, selected);
    }
    return selected;
}

SplitChecks number_and_split(std::vector<CheckDescriptor> selected, bool run_benchmarks) {
    SplitChecks split;
    split.plain.reserve(selected.size());
    CheckId id = 0;
    for (auto& check : selected) {
        auto& list = run_benchmarks && check.is_benchmark() ? split.benchmarks : split.plain;
        list.push_back(SelectedCheck{id++, std::move(check)});
    }
    return split;
}

void shuffle_checks(std::uint64_t seed, std::vector<SelectedCheck>& checks) {
    const std::uint64_t n = checks.size();
    // The names seed the order too, so a different selection gives a different order.
    std::string names;
    append_le64(names, n);
    for (const auto& check : checks) {
        append_le64(names, 2);
        names.append(check.descriptor.name);
        names.push_back(static_cast<char>(0xff));
        append_le64(names, check.descriptor.name_padding == NamePadding::PadRight ? 1 : 0);
    }
    const std::uint64_t names_hash = siphash13(names);

    std::uint64_t state = seed;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string step;
        append_le64(step, state);
        append_le64(step, names_hash);
        state = siphash13(step);
        const std::uint64_t j = i + state % (n - i);
        if (j != i) {
            std::swap(checks[i], checks[j]);
        }
    }
}

}  // namespace runner
