#include "term/output_channel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "base/std_handles.hpp"

namespace tarnwick::runner {

namespace {

// Reports go straight to descriptor 1: nothing is held back, so every piece of a line is
// visible the moment it is written.
class PlainStdout final : public OutputChannel {
  public:
    explicit PlainStdout(int fd = STDOUT_FILENO) : fd_(fd) {}

    [[nodiscard]] MaybeIoError write(std::string_view bytes) override {
        // Through the shared handle, so that a failure that cannot unwind stops the report too.
        std::lock_guard guard(stdout_handle_lock());
        return write_all(fd_, bytes);
    }
    [[nodiscard]] MaybeIoError flush() override { return std::nullopt; }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<OutputChannel> plain_stdout_channel() {
    return std::make_unique<PlainStdout>();
}

std::unique_ptr<OutputChannel> document_stdout_channel() {
    // Closed on exec, so that no process a check starts inherits the way into the document. It
    // stays open for the process's life: the report may write until the process ends.
    const int report_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report_fd < 0) {
        return plain_stdout_channel();
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(report_fd);
        return plain_stdout_channel();
    }
    set_standard_output_fd(report_fd);
    return std::make_unique<PlainStdout>(report_fd);
}

void restore_standard_output() {
    const int report_fd = standard_output_fd();
    if (report_fd == STDOUT_FILENO) {
        return;
    }
    // Pointed back before the moved descriptor's number is given up, so that whoever still asks
    // for standard output finds a descriptor that leads there.
    if (::dup2(report_fd, STDOUT_FILENO) < 0) {
        return;
    }
    set_standard_output_fd(STDOUT_FILENO);
    ::close(report_fd);
}

MaybeIoError write_plain(OutputChannel& out, std::string_view text) {
    if (MaybeIoError status = out.write(text)) {
        return status;
    }
    return out.flush();
}

MaybeIoError write_colored(OutputChannel& out, bool color, std::string_view text,
                           std::uint32_t color_number) {
    if (color) {
        // Whether the terminal could show the colour does not matter: the reset follows anyway.
        if (IoResult<bool> set = out.set_foreground(color_number); !set.ok()) {
            return set.error();
        }
    }
    if (MaybeIoError status = out.write(text)) {
        return status;
    }
    if (color) {
        if (IoResult<bool> reset = out.reset_attributes(); !reset.ok()) {
            return reset.error();
        }
    }
    return out.flush();
}

}  // namespace tarnwick::runner
