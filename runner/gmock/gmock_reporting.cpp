// GoogleMock reports every failure to GoogleTest, whose reporter would print it and count it
// against a GoogleTest test. This one, in force from the program's start on every thread, turns
// each into a failure of the check the failing thread works for.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/runner/failure.hpp"

namespace {

class CheckReporter final : public testing::ScopedFakeTestPartResultReporter {
  public:
    CheckReporter() : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, nullptr) {}

    void ReportTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed()) {
            return;
        }
        const char* const file = result.file_name();
        const int line = result.line_number();
        // GoogleMock gives a file and a line, or neither; never a column.
        const tarnwick::runner::SourceLocation where{
            file != nullptr ? file : "<unknown>", line > 0 ? static_cast<std::uint32_t>(line) : 0,
            1};
        // The notice gives the message its own lines: GoogleMock's empty ones around it go.
        std::string_view text = result.message();
        while (!text.empty() && text.front() == '\n') {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        std::string message(text);
        if (result.fatally_failed()) {
            // GoogleMock would abort the process after a fatal failure; the check ends instead.
            tarnwick::runner::raise_failure_text(std::move(message), where, true);
        }
        tarnwick::runner::report_expectation_failure(
            tarnwick::runner::FailurePayload::from_text(std::move(message)), where, true);
    }
};

// Never destroyed: GoogleTest's own state, which the reporter's destructor would reach, may be
// gone by then.
CheckReporter* const g_reporter = new CheckReporter;

}  // namespace

// Named by the component's link options, so that the linker keeps this object, and with it the
// reporter, in every program that links the component.
extern "C" const void* const tarnwick_runner_gmock_reporting = &g_reporter;
