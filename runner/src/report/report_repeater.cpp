/*
 * Passes each report event to a list of borrowed listeners, in list order, mostly through one
 * shared loop. Two events have loops of their own: the result that gives its output away, where
 * the last listener is treated differently, and the end of the run, whose answers are combined. An
 * error ends the event on the spot, so listeners further down the list do not get it.
 */
#include "report/report_repeater.hpp"

#include <utility>

namespace tarnwick::runner {

ReportRepeater::ReportRepeater(std::vector<ReportFormat*> listeners)
    : listeners_(std::move(listeners)) {}

template <class Event>
MaybeIoError ReportRepeater::each(const Event& event) {
    // A status that holds a value is an error, so the `if` is taken on failure, not on success.
    for (ReportFormat* listener : listeners_) {
        if (MaybeIoError status = event(*listener)) {
            return status;
        }
    }
    return std::nullopt;
}

MaybeIoError ReportRepeater::listing_start() {
    return each([](ReportFormat& f) { return f.listing_start(); });
}

MaybeIoError ReportRepeater::check_listed(const CheckDescriptor& check,
                                          std::string_view kind_word) {
    return each([&](ReportFormat& f) { return f.check_listed(check, kind_word); });
}

MaybeIoError ReportRepeater::listing_finish(const ListingCounts& counts) {
    return each([&](ReportFormat& f) { return f.listing_finish(counts); });
}

MaybeIoError ReportRepeater::run_start(std::uint64_t check_count,
                                       std::optional<std::uint64_t> seed) {
    return each([&](ReportFormat& f) { return f.run_start(check_count, seed); });
}

MaybeIoError ReportRepeater::check_start(const CheckDescriptor& check) {
    return each([&](ReportFormat& f) { return f.check_start(check); });
}

MaybeIoError ReportRepeater::check_slow(const CheckDescriptor& check) {
    return each([&](ReportFormat& f) { return f.check_slow(check); });
}

MaybeIoError ReportRepeater::check_result(const CompletedCheck& done, const RunSummary& summary) {
    return each([&](ReportFormat& f) { return f.check_result(done, summary); });
}

MaybeIoError ReportRepeater::check_result_handing_over(CompletedCheck& done,
                                                       const RunSummary& summary) {
    // `back()` below needs at least one listener.
    if (listeners_.empty()) {
        return std::nullopt;
    }
    // With three listeners, 0 and 1 read the record as const here, and 2 may then empty its
    // output.
    for (std::size_t i = 0; i + 1 < listeners_.size(); ++i) {
        if (MaybeIoError status = listeners_[i]->check_result(done, summary)) {
            return status;
        }
    }
    return listeners_.back()->check_result_handing_over(done, summary);
}

IoResult<bool> ReportRepeater::run_finish(const RunSummary& summary) {
    bool success = true;
    for (ReportFormat* listener : listeners_) {
        // Called on a line of its own, so that a listener that says false does not keep later ones
        // from finishing. With no listeners the answer is true.
        const IoResult<bool> finished = listener->run_finish(summary);
        if (!finished.ok()) {
            return finished.error();
        }
        success = success && finished.value();
    }
    return success;
}

}  // namespace tarnwick::runner
