#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "term/output_channel.hpp"

namespace tarnwick::runner {

// Report text composed piece by piece and written as it grows: small pieces gather in a buffer
// of bounded size, and a piece at least that large goes out from where it lies. A check's output
// can be megabytes; escaping it this way passes over its bytes once and never holds a second
// copy of them. Text that fits the buffer reaches the channel in a single write. After a failed
// write nothing more is written, and `finish` returns that failure.
class PieceWriter {
  public:
    static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

    explicit PieceWriter(OutputChannel& out) : out_(out) {}

    void append(std::string_view text);
    PieceWriter& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    PieceWriter& operator+=(char c) {
        append(std::string_view(&c, 1));
        return *this;
    }

    // Writes what is gathered and flushes the channel.
    [[nodiscard]] MaybeIoError finish();

  private:
    void write(std::string_view text);

    OutputChannel& out_;
    std::string pending_;
    MaybeIoError status_;
};

}  // namespace tarnwick::runner
