#include "base/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace tarnwick::runner {

namespace {

// Hands `path`'s content to `take` piece by piece until the file ends or `take` has had enough;
// false when the file cannot be opened or read. With `short_read_ends`, a read that returns less
// than it was asked for is taken as the end, sparing the read that would return nothing. The
// pieces come through a buffer on the caller's stack: files the kernel makes, read at start-up
// on the main thread, take a small one, so that reading them costs no page of stack that
// nothing else there reaches.
template <std::size_t PieceSize, class Take>
bool read_pieces(const std::string& path, Take take, bool short_read_ends = false) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[PieceSize];
    bool read_all = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (!take(std::string_view(buffer, static_cast<std::size_t>(n))) ||
                (short_read_ends && static_cast<std::size_t>(n) < sizeof buffer)) {
                break;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            read_all = false;
            break;
        }
    }
    ::close(fd);
    return read_all;
}

constexpr std::size_t FILE_PIECE = 4096;
constexpr std::size_t SYSTEM_FILE_PIECE = 1024;

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    std::string content;
    if (!read_pieces<FILE_PIECE>(path, [&](std::string_view piece) {
            content.append(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::string content;
    if (!read_pieces<SYSTEM_FILE_PIECE>(
            path,
            [&](std::string_view piece) {
                content.append(piece);
                return true;
            },
            /*short_read_ends=*/true)) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> read_first_line(const std::string& path) {
    std::string line;
    if (!read_pieces<SYSTEM_FILE_PIECE>(path, [&](std::string_view piece) {
            const std::size_t end = piece.find('\n');
            line.append(piece.substr(0, end));
            return end == std::string_view::npos;
        })) {
        return std::nullopt;
    }
    return line;
}

}  // namespace tarnwick::runner
