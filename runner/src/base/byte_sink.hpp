#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace tarnwick::runner {

// Somewhere the runner's bytes go: a descriptor, the log file, a report document's body, a
// report's channel, a notice's destination, a buffer in memory. A write takes every byte or
// says why it could not; it never throws.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    [[nodiscard]] virtual MaybeIoError write(std::string_view bytes) = 0;
};

// A descriptor, written unbuffered; interrupted and short writes are retried. Async-signal-safe.
class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        return write_all(fd_, bytes);
    }

  private:
    int fd_;
};

// Appends to a string or a byte buffer the caller owns (and has locked, for a capture buffer).
template <class Bytes>
class AppendSink final : public ByteSink {
  public:
    explicit AppendSink(Bytes& out) : out_(out) {}
    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        out_.append(bytes);
        return {};
    }

  private:
    Bytes& out_;
};
using StringSink = AppendSink<std::string>;

// A line of the runner's own on standard error (a warning, a notice, a note before the process
// ends), straight to descriptor 2. Such a line has nowhere else to go, so a failed write is
// dropped. Async-signal-safe.
inline void write_stderr(std::string_view text) {
    (void)write_all(STDERR_FILENO, text);
}

}  // namespace tarnwick::runner
