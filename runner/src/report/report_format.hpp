#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/byte_buffer.hpp"
#include "base/io_error.hpp"
#include "model/result.hpp"
#include "model/settings.hpp"
#include "tarnwick/runner/check.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

struct ListingCounts {
    std::uint64_t listed_checks = 0;
    std::uint64_t listed_benchmarks = 0;
    std::uint64_t listed_ignored = 0;
};

// The report events, in firing order. All are raised on the main thread. Arguments are valid
// only for the duration of the call; a format that needs them later copies them.
class ReportFormat {
  public:
    virtual ~ReportFormat() = default;

    [[nodiscard]] virtual MaybeIoError listing_start() = 0;
    [[nodiscard]] virtual MaybeIoError check_listed(const CheckDescriptor& check,
                                                    std::string_view kind_word) = 0;
    [[nodiscard]] virtual MaybeIoError listing_finish(const ListingCounts& counts) = 0;

    [[nodiscard]] virtual MaybeIoError run_start(std::uint64_t check_count,
                                                 std::optional<std::uint64_t> seed) = 0;
    [[nodiscard]] virtual MaybeIoError check_start(const CheckDescriptor& check) = 0;
    [[nodiscard]] virtual MaybeIoError check_slow(const CheckDescriptor& check) = 0;
    // `summary` does not yet count this result.
    [[nodiscard]] virtual MaybeIoError check_result(const CompletedCheck& done,
                                                    const RunSummary& summary) = 0;
    // The same event as the run raises it, handing over the record's output: a format that shows
    // output only at the run's end takes the bytes rather than copying them, since a check's
    // output can be megabytes. The run keeps whatever is left in `done.output`.
    [[nodiscard]] virtual MaybeIoError check_result_handing_over(CompletedCheck& done,
                                                                 const RunSummary& summary) {
        return check_result(done, summary);
    }
    // Returns the run's success flag.
    [[nodiscard]] virtual IoResult<bool> run_finish(const RunSummary& summary) = 0;
};

// What a report format is built from, once the checks are selected and before the first one
// starts (a listing passes colour off, width 0, single worker and no timing).
struct ReportOptions {
    bool color = false;
    std::uint64_t column_width = 0;
    bool multi_worker = false;
    std::optional<TimingSettings> timing;
    // Whether the output of checks that passed is shown too (--show-output).
    bool show_output = false;
};

std::unique_ptr<ReportFormat> make_pretty_report(OutputChannel& out, const ReportOptions& options);
std::unique_ptr<ReportFormat> make_terse_report(OutputChannel& out, const ReportOptions& options);
std::unique_ptr<ReportFormat> make_json_report(OutputChannel& out, const ReportOptions& options);
std::unique_ptr<ReportFormat> make_junit_report(OutputChannel& out, const ReportOptions& options);

}  // namespace tarnwick::runner
