#pragma once

#include <string>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"

namespace tarnwick::runner {

// The log of --logfile: created truncated (mode 0666 before the process mask) when a run or a
// listing starts, and closed however it ends.
class LogFile final : public ByteSink {
  public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() override;

    [[nodiscard]] MaybeIoError create(const std::string& path);
    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        return write_all(fd_, bytes);
    }

  private:
    int fd_ = -1;
};

}  // namespace tarnwick::runner
