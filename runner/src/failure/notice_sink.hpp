#pragma once

#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace tarnwick::runner {

// Where a failure notice or a stack trace goes: standard error, or a check's captured output.
class NoticeSink {
  public:
    virtual ~NoticeSink() = default;
    [[nodiscard]] virtual MaybeIoError write(std::string_view bytes) = 0;
};

// A descriptor, written unbuffered; interrupted writes are retried.
class FdSink final : public NoticeSink {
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
class AppendSink final : public NoticeSink {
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

}  // namespace tarnwick::runner
