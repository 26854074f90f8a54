/*
 * Takes a report through a whole listing: its start event, an event for each check with the word
 * for its kind, and a finish event with the tallies gathered on the way.
 */
#include "report/listing.hpp"

#include <string_view>

namespace tarnwick::runner {

MaybeIoError write_listing(ReportFormat& report, std::span<const SelectedCheck> checks) {
    if (auto err = report.listing_start()) {
        return err;
    }
    ListingCounts counts;
    for (const SelectedCheck& selected : checks) {
        const CheckDescriptor& check = selected.descriptor;
        const std::string_view kind_word = check.is_benchmark() ? "benchmark" : "test";
        if (check.is_benchmark()) {
            ++counts.listed_benchmarks;
        } else {
            ++counts.listed_checks;
        }
        // Counted on top of the kind, so an ignored benchmark raises two tallies.
        if (check.ignore) {
            ++counts.listed_ignored;
        }
        if (auto err = report.check_listed(check, kind_word)) {
            return err;
        }
    }
    return report.listing_finish(counts);
}

}  // namespace tarnwick::runner
