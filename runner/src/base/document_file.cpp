/*
 * Keeps a file at its path a whole document while it grows. publish() writes a temporary file,
 * renames it over the path and keeps its descriptor, which extend() then writes through. start()
 * must succeed before extend(), and replace() ends the growing.
 */
#include "base/document_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarnwick::runner {

namespace {

// pwrite takes its position from the caller, so a short write goes on at the advanced offset and
// the descriptor's own position plays no part.
[[nodiscard]] IoStatus write_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoError::from_errno(errno);
        }
        if (n == 0) {
            return IoError::from_kind(IoErrorKind::WriteZero);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return std::nullopt;
}

}  // namespace

DocumentFile::~DocumentFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

IoStatus DocumentFile::publish(std::string_view bytes) {
    // Named after the process, so that programs writing beside each other (shards) never share
    // one; a file left by an earlier process of the same number is stale.
    const std::string temporary = path_ + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return IoError::from_errno(errno);
    }
    IoStatus status = write_at(fd, bytes, 0);
    // The rename comes only after every byte is written, so a failed write leaves the old
    // destination in place. The descriptor follows the renamed file.
    if (!status && std::rename(temporary.c_str(), path_.c_str()) != 0) {
        status = IoError::from_errno(errno);
    }
    if (status) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return status;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    return std::nullopt;
}

IoStatus DocumentFile::start(std::string_view opening, std::string_view closing) {
    std::string document(opening);
    document += closing;
    if (IoStatus status = publish(document)) {
        return status;
    }
    closing_ = closing;
    // With opening "[" and closing "]", end_ is 1; extend("a") then writes "a]" at 1, giving
    // "[a]", and end_ becomes 2.
    end_ = static_cast<off_t>(opening.size());
    return std::nullopt;
}

IoStatus DocumentFile::extend(std::string_view text) {
    if (fd_ < 0) {
        // No descriptor is held before a successful start() or after replace().
        return IoError::from_kind(IoErrorKind::Unsupported);
    }
    std::string piece(text);
    piece += closing_;
    if (IoStatus status = write_at(fd_, piece, end_)) {
        return status;
    }
    end_ += static_cast<off_t>(text.size());
    return std::nullopt;
}

IoStatus DocumentFile::replace(std::string_view document) {
    if (IoStatus status = publish(document)) {
        return status;
    }
    ::close(fd_);
    fd_ = -1;
    return std::nullopt;
}

}  // namespace tarnwick::runner
