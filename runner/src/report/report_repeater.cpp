/*
 * Passes report events on to a list of listeners, one after another, on the caller's thread. Most
 * events share one helper that calls a small function on each listener. Two loop for themselves: a
 * result's output can be given away only once, and the success flags of the run's end must be
 * combined. The repeater holds bare pointers, so the listeners must outlive it.
 */
#include "report/report_repeater.hpp"

#include <utility>

namespace tarnwick::runner {

ReportRepeater::ReportRepeater(std::vector<ReportFormat*> listeners)
    : listeners_(std::move(listeners)) {}

// A status that tests true carries an error and nullopt means success, so the first error ends the
// loop and the listeners after it do not get the event.
template <class Event>
IoStatus ReportRepeater::each(const Event& event) {
    for (ReportFormat* listener : listeners_) {
        if (IoStatus status = event(*listener)) {
            return status;
        }
    }
    return std::nullopt;
}

IoStatus ReportRepeater::listing_start() {
    return each([](ReportFormat& f) { return f.listing_start(); });
}

IoStatus ReportRepeater::check_listed(const CheckDescriptor& check, std::string_view kind_word) {
    return each([&](ReportFormat& f) { return f.check_listed(check, kind_word); });
}

IoStatus ReportRepeater::listing_finish(const ListingCounts& counts) {
    return each([&](ReportFormat& f) { return f.listing_finish(counts); });
}

IoStatus ReportRepeater::run_start(std::uint64_t check_count, std::optional<std::uint64_t> seed) {
    return each([&](ReportFormat& f) { return f.run_start(check_count, seed); });
}

IoStatus ReportRepeater::check_start(const CheckDescriptor& check) {
    return each([&](ReportFormat& f) { return f.check_start(check); });
}

IoStatus ReportRepeater::check_slow(const CheckDescriptor& check) {
    return each([&](ReportFormat& f) { return f.check_slow(check); });
}

IoStatus ReportRepeater::check_result(const CompletedCheck& done, const RunSummary& summary) {
    return each([&](ReportFormat& f) { return f.check_result(done, summary); });
}

IoStatus ReportRepeater::check_result_handing_over(CompletedCheck& done,
                                                   const RunSummary& summary) {
    // back() below needs at least one listener.
    if (listeners_.empty()) {
        return std::nullopt;
    }
    // With three listeners, 0 and 1 read the record through check_result, and 2 is left for the
    // call that may empty done.output.
    for (std::size_t i = 0; i + 1 < listeners_.size(); ++i) {
        if (IoStatus status = listeners_[i]->check_result(done, summary)) {
            return status;
        }
    }
    return listeners_.back()->check_result_handing_over(done, summary);
}

IoResult<bool> ReportRepeater::run_finish(const RunSummary& summary) {
    bool success = true;
    for (ReportFormat* listener : listeners_) {
        const IoResult<bool> finished = listener->run_finish(summary);
        if (!finished.ok()) {
            return finished.error();
        }
        // The listener has finished by now, so one that returns false does not keep later ones
        // from finishing; only an error does.
        success = success && finished.value();
    }
    return success;
}

}  // namespace tarnwick::runner
