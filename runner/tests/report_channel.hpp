#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.hpp"
#include "term/output_channel.hpp"

namespace report_test {

// An output channel that keeps everything written to it. Colour changes appear in `text` as
// "<fgN>" and "<reset>", so a test sees exactly which bytes a colour wraps.
class RecordingChannel final : public tarnwick::runner::OutputChannel {
  public:
    std::string text;
    std::vector<std::string> writes;  // one entry per write call
    bool unflushed = false;           // something written since the last flush
    // When set, the write with this 0-based index (and every later one) fails with EPIPE.
    std::optional<std::size_t> fail_from_write;

    tarnwick::runner::MaybeIoError write(std::string_view bytes) override {
        if (fail_from_write && writes.size() >= *fail_from_write) {
            return tarnwick::runner::IoError::from_errno(EPIPE);
        }
        writes.emplace_back(bytes);
        text += bytes;
        unflushed = true;
        return std::nullopt;
    }
    tarnwick::runner::MaybeIoError flush() override {
        unflushed = false;
        return std::nullopt;
    }
    tarnwick::runner::IoResult<bool> set_foreground(std::uint32_t color) override {
        text += "<fg" + std::to_string(color) + ">";
        unflushed = true;
        return true;
    }
    tarnwick::runner::IoResult<bool> reset_attributes() override {
        text += "<reset>";
        unflushed = true;
        return true;
    }
};

}  // namespace report_test
