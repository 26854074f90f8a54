/*
 * Turns report events into lines of a log file, keeping no state of its own beyond a reference to
 * the log, which must therefore outlive the report. An error from a write goes straight back to
 * the caller.
 */
#include "report/log_report.hpp"

#include <string>

#include "model/timing.hpp"
#include "report/check_line.hpp"

namespace tarnwick::runner {

namespace {

class LogReport final : public ReportFormat {
  public:
    explicit LogReport(LogFile& log) : log_(log) {}

    [[nodiscard]] MaybeIoError listing_start() override { return std::nullopt; }
    [[nodiscard]] MaybeIoError check_listed(const CheckDescriptor& check,
                                            std::string_view kind_word) override {
        // The kind comes first here, as in "test a::b", where the line report puts the name first.
        // Both views become strings because the pieces are joined with the string operator.
        return log_.write(std::string(kind_word) + " " + std::string(check.name) + "\n");
    }
    [[nodiscard]] MaybeIoError listing_finish(const ListingCounts& /*counts*/) override {
        return std::nullopt;
    }

    [[nodiscard]] MaybeIoError run_start(std::uint64_t /*check_count*/,
                                         std::optional<std::uint64_t> /*seed*/) override {
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_start(const CheckDescriptor& /*check*/) override {
        return std::nullopt;
    }
    [[nodiscard]] MaybeIoError check_slow(const CheckDescriptor& /*check*/) override {
        return std::nullopt;
    }

    // Three separate writes, as a reader tailing the log sees them.
    [[nodiscard]] MaybeIoError check_result(const CompletedCheck& done,
                                            const RunSummary& /*summary*/) override {
        // The result and name go out without a line break; if this write or the next fails, the
        // line stays unfinished because the rest is skipped.
        if (MaybeIoError status = log_.write(result_text(done.descriptor, done.result) + " " +
                                             std::string(done.descriptor.name))) {
            return status;
        }
        // A result without a measured time goes from its name straight to the line break, with no
        // empty brackets.
        if (done.exec_time) {
            if (MaybeIoError status = log_.write(" <" + format_check_time(*done.exec_time) + ">")) {
                return status;
            }
        }
        return log_.write("\n");
    }

    [[nodiscard]] IoResult<bool> run_finish(const RunSummary& /*summary*/) override { return true; }

  private:
    LogFile& log_;
};

}  // namespace

std::unique_ptr<ReportFormat> make_log_report(LogFile& log) {
    return std::make_unique<LogReport>(log);
}

}  // namespace tarnwick::runner
