/*
 * Opens the log file and ties its descriptor to the object's lifetime.
 */
#include "base/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::runner {

LogFile::~LogFile() {
    // Negative when create was never called or its open failed.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

MaybeIoError LogFile::create(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return IoError::from_errno(errno);
    }
    return std::nullopt;
}

}  // namespace tarnwick::runner
