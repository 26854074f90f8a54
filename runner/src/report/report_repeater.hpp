#pragma once

#include <vector>

#include "report/report_format.hpp"

namespace tarnwick::runner {

// Hands every event to several listeners in the order given, and stops at the first I/O error.
// The run succeeds when every listener's run_finish says so.
class ReportRepeater final : public ReportFormat {
  public:
    explicit ReportRepeater(std::vector<ReportFormat*> listeners);

    [[nodiscard]] MaybeIoError listing_start() override;
    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor& check,
                                            std::string_view kind_word) override;
    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts& counts) override;
    [[nodiscard]] MaybeIoError run_start(std::uint64_t check_count,
                                         std::optional<std::uint64_t> seed) override;
    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& check) override;
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& check) override;
    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& summary) override;
    // Only the last listener may take the output: the others see it first.
    [[nodiscard]] MaybeIoError check_result_handing_over(CompletedCheck& done,
                                                         const RunSummary& summary) override;
    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& summary) override;

  private:
    template <class Event>
    [[nodiscard]] MaybeIoError each(const Event& event);

    std::vector<ReportFormat*> listeners_;
};

}  // namespace tarnwick::runner
