/*
 * Keeps a growing body in a file of its own and puts head, body prefix and tail together at the
 * destination, either as a fresh file taking the old one's name or as one pass over a stream.
 * `resolve` settles at opening which of the two applies, and later calls branch on `stream_` and
 * `unnamed_files_`. Ordinary publication and the fault handler's `LastWords` share the body and
 * the descriptors, and two atomics keep them apart. A publisher raises `placing_` and then reads
 * `frozen_`, while the handler raises `frozen_` and then watches `placing_`, so at least one of
 * them notices the other. Code the handler reaches reports plain errno values and allocates
 * nothing.
 */
#include "base/document_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace tarnwick::runner {

namespace {

// How long a fault handler waits for a publication that is placing its file: far longer than
// an unlink and a link take, short enough that a dying process does not hang on a stuck disk.
constexpr int FREEZE_WAIT_STEPS = 2000;
// One millisecond, so 2000 steps come to about two seconds.
constexpr long FREEZE_WAIT_STEP_NANOS = 1'000'000;
// Where a copy cannot be made in the kernel.
constexpr std::size_t COPY_BUFFER_SIZE = std::size_t{64} * 1024;

// Unnamed files are an option of each file system; these say it has none.
bool no_unnamed_files(int error) {
    // EISDIR comes from a kernel that does not know O_TMPFILE: it sees only a directory being
    // opened for writing.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at byte 4
// with 6 left. The result is 0 or the errno, and an empty range succeeds without a call.
[[nodiscard]] int write_fully(int fd, const char* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // No progress and no error would repeat forever, so it is reported as a full device.
        if (n == 0) {
            return ENOSPC;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies `length` bytes from the start of `from` to where `to` stands: in the kernel where the
// two files allow it (a clone of the extents on file systems that share them), else through
// `buffer`. Returns 0 or the errno. Async-signal-safe.
[[nodiscard]] int copy_prefix(int from, std::uint64_t length, int to, char* buffer,
                              std::size_t buffer_size) noexcept {
    // The three methods below share this offset, so each goes on where the one before gave up: if
    // the first copies 4096 of 10000 bytes and is then refused, the next starts at 4096. Passing
    // it explicitly also leaves the file position of `from` alone.
    loff_t offset = 0;
    const auto end = static_cast<loff_t>(length);
    bool in_kernel = true;
    while (in_kernel && offset < end) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr,
                                            static_cast<std::size_t>(end - offset), 0);
        // The kernel has already moved `offset` forward by `n`.
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            return EIO;  // the body is shorter than what was committed of it
        }
        if (errno == EINTR) {
            continue;
        }
        // These errors mean that this pair of files cannot be copied this way, not that the copy
        // failed. EBADF is among them because copy_file_range gives it for a target opened with
        // O_APPEND, as streams are here.
        if (errno != EXDEV && errno != EINVAL && errno != EBADF && errno != ENOSYS &&
            errno != EOPNOTSUPP) {
            return errno;
        }
        in_kernel = false;
    }
    bool spliced = true;
    while (spliced && offset < end) {
        // sendfile wants an off_t, which need not be the same type as loff_t, so the position goes
        // through a variable of its own.
        off_t at = offset;
        const ssize_t n = ::sendfile(to, from, &at, static_cast<std::size_t>(end - offset));
        if (n > 0) {
            offset = at;
            continue;
        }
        if (n == 0) {
            return EIO;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return errno;
        }
        spliced = false;
    }
    // The last resort works for any target that takes write, and moves `offset` only once a whole
    // chunk has been written.
    while (offset < end) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<loff_t>(end - offset, static_cast<loff_t>(buffer_size)));
        const ssize_t n = ::pread(from, buffer, want, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        if (const int error = write_fully(to, buffer, static_cast<std::size_t>(n))) {
            return error;
        }
        offset += n;
    }
    return 0;
}

// "/proc/self/fd/N", the name by which an unnamed file can be linked without privileges.
// Async-signal-safe.
void descriptor_path(int fd, char (&path)[32]) noexcept {
    // The prefix has 14 characters and an unsigned value at most 10 digits, so with the terminator
    // 25 of the 32 bytes are used at most.
    constexpr std::string_view PREFIX = "/proc/self/fd/";
    std::size_t at = 0;
    for (const char c : PREFIX) {
        path[at++] = c;
    }
    char digits[16];
    std::size_t count = 0;
    auto value = static_cast<unsigned>(fd);
    // Digits come out lowest first: 137 is stored as 7, 3, 1 and read backwards below. Testing at
    // the end gives descriptor 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    while (count > 0) {
        path[at++] = digits[--count];
    }
    path[at] = '\0';
}

// An unnamed file linked at `name` in `directory`; false with errno set when it cannot be.
bool link_unnamed(int fd, int directory, const char* name) noexcept {
    char path[32];
    descriptor_path(fd, path);
    // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the call would try to
    // link that entry instead of the open file.
    if (::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    // Without /proc, only a process that may open files by handle can link one.
    const int error = errno;
    if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) {
        return true;
    }
    // The second attempt has overwritten errno, and the caller is to see why the first one failed.
    errno = error;
    return false;
}

// "out/a.xml" gives "out", "/a.xml" gives "/", and "a.xml" gives ".", so the result can always be
// opened as a directory.
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string name_in_parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool on_process_file_system(const std::string& directory) {
    struct statfs fs {};
    return ::statfs(directory.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where a path leads once its links are followed, one hop at a time, so that a link through a
// process's descriptor table (/dev/stdout is one) is seen for what it is: the descriptor's open
// file, which may be a pipe or a terminal, not a file with a name that could be replaced.
struct Resolved {
    std::string path;
    bool exists = false;
    bool through_descriptor = false;
    // Describes the destination only when `exists` is set; after a dangling link it may still hold
    // what an earlier hop left.
    struct stat status {};
};

IoResult<Resolved> resolve(const std::string& path) {
    Resolved resolved;
    resolved.path = path;
    // The limit ends a cycle of links, such as two that point at each other, with ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(resolved.path.c_str(), &resolved.status) != 0) {
            // A missing file is a valid answer: `path` then names the file to create, which for a
            // dangling link is the link's target and not the link.
            if (errno == ENOENT) {
                return resolved;
            }
            return IoError::from_errno(errno);
        }
        if (!S_ISLNK(resolved.status.st_mode)) {
            resolved.exists = true;
            return resolved;
        }
        const std::string directory = parent_of(resolved.path);
        // The text of such a link may be no path at all, as "pipe:[123]" is for a pipe, so reading
        // it would lead nowhere. stat on the original path lets the kernel follow it to the open
        // file.
        if (on_process_file_system(directory)) {
            resolved.through_descriptor = true;
            resolved.exists = ::stat(path.c_str(), &resolved.status) == 0;
            return resolved;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(resolved.path.c_str(), target.data(), PATH_MAX);
        if (n < 0) {
            return IoError::from_errno(errno);
        }
        // readlink adds no terminator, so the length must come from `n`.
        std::string next(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: "/out/latest" holding "run1.xml"
        // leads to "/out/run1.xml".
        if (next.empty() || next.front() != '/') {
            next.insert(0, directory + "/");
        }
        resolved.path = std::move(next);
    }
    return IoError::from_errno(ELOOP);
}

// An empty result means that the directory could not be resolved; `identify_file` then leaves the
// entry unknown.
std::string real_directory(const std::string& directory) {
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string text(real);
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
    return text;
}

// A body held this way takes memory instead of disk space and disappears with its last descriptor.
int body_in_memory() {
    return ::memfd_create("report document", MFD_CLOEXEC);
}

}  // namespace

// Device and inode make two hard links to one file equal although their paths differ. Unless both
// files exist, the entries decide, and two unknown entries count as different.
bool FileIdentity::same_as(const FileIdentity& other) const {
    if (exists && other.exists) {
        return device == other.device && inode == other.inode;
    }
    return !entry.empty() && entry == other.entry;
}

// When the path cannot be resolved, the identity stays at its defaults and equals nothing, not
// even itself.
FileIdentity identify_file(const std::string& path) {
    FileIdentity identity;
    const IoResult<Resolved> resolved = resolve(path);
    if (!resolved.ok()) {
        return identity;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    if (!resolved.value().through_descriptor) {
        const std::string directory = real_directory(parent_of(resolved.value().path));
        if (!directory.empty()) {
            // The root is special because appending to "/" would give "//a.xml", which would not
            // compare equal to "/a.xml".
            identity.entry =
                (directory == "/" ? "" : directory) + "/" + name_in_parent(resolved.value().path);
        }
    }
    return identity;
}

IoResult<std::unique_ptr<DocumentFile>> DocumentFile::open(const std::string& path) {
    const IoResult<Resolved> found = resolve(path);
    if (!found.ok()) {
        return found.error();
    }
    const Resolved& resolved = found.value();
    // The constructor is private, which rules out make_unique. Descriptors start at -1, so each
    // early return below lets the destructor close just what was opened.
    std::unique_ptr<DocumentFile> file(new DocumentFile());
    file->path_ = path;
    file->identity_ = identify_file(path);
    const mode_t type = resolved.status.st_mode & S_IFMT;
    if (resolved.exists && type == S_IFDIR) {
        return IoError::from_errno(EISDIR);
    }
    if (resolved.through_descriptor || (resolved.exists && type != S_IFREG)) {
        file->stream_ = true;
        // ENXIO on a FIFO only means that nobody reads it yet, so opening is left to
        // `write_stream`. This relies on `stream_descriptor` returning straight after the failed
        // open, with errno intact.
        if (file->stream_descriptor(false) < 0 && !(errno == ENXIO && type == S_IFIFO)) {
            return IoError::from_errno(errno);
        }
        file->body_ = body_in_memory();
        if (file->body_ < 0) {
            return IoError::from_errno(errno);
        }
        return file;
    }

    file->name_ = name_in_parent(resolved.path);
    // Later calls name files relative to this descriptor, so they reach the same directory even if
    // the working directory changes or the directory is renamed. O_PATH asks for no read
    // permission on it.
    file->directory_ = ::open(parent_of(resolved.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file->directory_ < 0) {
        return IoError::from_errno(errno);
    }
    if (resolved.exists) {
        // Replacing needs only the directory; a file the user may not write is left alone all
        // the same.
        const int probe =
            ::open(resolved.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            return IoError::from_errno(errno);
        }
        ::close(probe);
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        file->mode_ = resolved.status.st_mode & 07777;
        file->keeps_mode_ = true;
    }
    // This open also finds out whether the directory takes unnamed files. Placing the body there
    // puts it on the destination's file system, where a copy may share its extents.
    file->body_ = ::openat(file->directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file->body_ < 0) {
        if (!no_unnamed_files(errno)) {
            return IoError::from_errno(errno);
        }
        file->unnamed_files_ = false;
        // For "a.xml" in process 4211 this is "a.xml.4211.tmp". It lies in the destination's
        // directory because a rename cannot cross file systems.
        file->temporary_ = file->name_ + "." + std::to_string(::getpid()) + ".tmp";
        file->body_ = body_in_memory();
        if (file->body_ < 0) {
            return IoError::from_errno(errno);
        }
    }
    return file;
}

DocumentFile::~DocumentFile() {
    for (const int fd : {directory_, current_.load(), body_, stream_fd_.load()}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Each write goes to the offset `body_size_`, which grows by what was really stored. After an
// error the part already stored stays counted, so size and content still agree.
MaybeIoError DocumentFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n =
            ::pwrite(body_, bytes.data(), bytes.size(), static_cast<off_t>(body_size_));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoError::from_errno(errno);
        }
        if (n == 0) {
            return IoError::from_errno(ENOSPC);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        body_size_ += static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

MaybeIoError DocumentFile::publish(std::string_view head, std::uint64_t body_length,
                                   std::string_view tail, bool last) {
    // An early way out only; `replace` and `write_stream` look again once `placing_` is raised,
    // and that second look is the one that counts.
    if (frozen_.load()) {
        return std::nullopt;
    }
    if (stream_) {
        return last ? write_stream(head, body_length, tail) : std::nullopt;
    }
    return replace(head, body_length, tail);
}

MaybeIoError DocumentFile::replace(std::string_view head, std::uint64_t body_length,
                                   std::string_view tail) {
    const bool unnamed = unnamed_files_;
    // A leftover of the same name would make the O_EXCL open below fail.
    if (!unnamed) {
        ::unlinkat(directory_, temporary_.c_str(), 0);
    }
    const int fd = unnamed ? ::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                           : ::openat(directory_, temporary_.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return IoError::from_errno(errno);
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    // The mode given to open is narrowed by the umask, so an existing file's mode has to be set
    // afterwards. From here on `error` holds the first failure and skips the remaining steps.
    int error = keeps_mode_ && ::fchmod(fd, mode_) != 0 ? errno : 0;
    if (error == 0) {
        error = write_fully(fd, head.data(), head.size());
    }
    if (error == 0) {
        error = copy_prefix(body_, body_length, fd, buffer.data(), buffer.size());
    }
    if (error == 0) {
        error = write_fully(fd, tail.data(), tail.size());
    }
    bool placed = false;
    if (error == 0) {
        // A fault handler that froze the file meanwhile has put the last document there.
        placing_.store(true);
        // Must be read after `placing_` is raised. The other way round, a handler could freeze
        // between the two steps, see nothing being placed, and go ahead at the same time as this
        // thread.
        if (!frozen_.load()) {
            if (unnamed) {
                error = place(fd);
            } else if (::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) {
                error = errno;
            }
            placed = error == 0;
        }
        placing_.store(false);
    }
    if (!unnamed && !placed) {
        ::unlinkat(directory_, temporary_.c_str(), 0);
    }
    // An unnamed file that was placed stays open and passes to `current_`; any other ends here.
    // Giving way to a freeze leaves `error` at 0 and so counts as success.
    if (!unnamed || !placed) {
        ::close(fd);
        return error != 0 ? MaybeIoError(IoError::from_errno(error)) : std::nullopt;
    }
    // Swapping before closing keeps `current_` from naming a closed descriptor in between.
    if (const int previous = current_.exchange(fd); previous >= 0) {
        ::close(previous);
    }
    return std::nullopt;
}

// linkat refuses a name that is already taken, so the old entry has to go first. ENOENT is fine:
// there was nothing to replace.
int DocumentFile::place(int fd) noexcept {
    if (::unlinkat(directory_, name_.c_str(), 0) != 0 && errno != ENOENT) {
        return errno;
    }
    if (link_unnamed(fd, directory_, name_.c_str())) {
        return 0;
    }
    const int error = errno;
    // The previous document goes back, so that a failure leaves what was there.
    if (const int previous = current_.load(); previous >= 0) {
        (void)link_unnamed(previous, directory_, name_.c_str());
    }
    return error;
}

// Gives the one shared descriptor, opening it on first use. Without `wait`, a FIFO that has no
// reader fails with ENXIO instead of blocking, which a fault handler could not afford.
int DocumentFile::stream_descriptor(bool wait) noexcept {
    int fd = stream_fd_.load();
    if (fd >= 0) {
        return fd;
    }
    // O_APPEND matters when the stream leads to a regular file, as with redirected output: bytes
    // go after what others wrote there.
    fd =
        ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0) {
        return -1;
    }
    if (!wait) {
        // Writes wait for a slow reader like any others; only the open must not.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    int expected = -1;
    // A fault handler may have opened the stream meanwhile. Whoever stores first wins; the other
    // closes its own descriptor and uses the winner's, which the failed exchange left in
    // `expected`.
    if (!stream_fd_.compare_exchange_strong(expected, fd)) {
        ::close(fd);
        return expected;
    }
    return fd;
}

MaybeIoError DocumentFile::write_stream(std::string_view head, std::uint64_t body_length,
                                        std::string_view tail) {
    if (stream_written_.load()) {
        return std::nullopt;
    }
    // This may wait for a FIFO's reader, so it comes before `placing_` is raised; otherwise a
    // handler would spend its whole waiting time on it.
    const int fd = stream_descriptor(true);
    if (fd < 0) {
        return IoError::from_errno(errno);
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    placing_.store(true);
    int error = 0;
    if (!frozen_.load()) {
        // Set before the first byte: a stream cannot be taken back, so even a document cut short
        // by an error counts as its one document.
        stream_written_.store(true);
        error = write_fully(fd, head.data(), head.size());
        if (error == 0) {
            error = copy_prefix(body_, body_length, fd, buffer.data(), buffer.size());
        }
        if (error == 0) {
            error = write_fully(fd, tail.data(), tail.size());
        }
    }
    placing_.store(false);
    return error != 0 ? MaybeIoError(IoError::from_errno(error)) : std::nullopt;
}

void DocumentFile::freeze() noexcept {
    frozen_.store(true);
    // The bound also covers a handler that interrupted the placing thread itself: the flag cannot
    // drop until the handler returns, so the loop has to run out.
    for (int step = 0; step < FREEZE_WAIT_STEPS && placing_.load(); ++step) {
        const timespec pause{0, FREEZE_WAIT_STEP_NANOS};
        ::nanosleep(&pause, nullptr);
    }
}

DocumentFile::LastWords::LastWords(DocumentFile& file) noexcept : file_(file) {
    file_.freeze();
    if (file_.stream_) {
        // A stream takes one document; one that already has its last has nothing to add.
        fd_ = file_.stream_written_.load() ? -1 : file_.stream_descriptor(false);
    } else if (file_.unnamed_files_) {
        fd_ = ::openat(file_.directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Marks a descriptor that this object closes; a stream's descriptor stays with the
        // `DocumentFile`.
        owned_ = true;
    } else {
        ::unlinkat(file_.directory_, file_.temporary_.c_str(), 0);
        fd_ = ::openat(file_.directory_, file_.temporary_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        owned_ = true;
    }
    // A stream that already has its document also arrives here with -1, and every later step then
    // writes nothing.
    failed_ = fd_ < 0;
    if (!failed_ && owned_ && file_.keeps_mode_) {
        (void)::fchmod(fd_, file_.mode_);
    }
}

DocumentFile::LastWords::~LastWords() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

void DocumentFile::LastWords::flush() noexcept {
    if (!failed_ && used_ > 0 && write_fully(fd_, buffer_, used_) != 0) {
        failed_ = true;
    }
    // Reset even after a failure: `add` would otherwise find no room in a full buffer and never
    // finish.
    used_ = 0;
}

void DocumentFile::LastWords::add(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        if (used_ == sizeof buffer_) {
            flush();
        }
        // With 1000 of the 1024 bytes used, a piece of 50 is split: 24 fill the buffer, the next
        // round flushes it, and 26 start the empty one.
        const std::size_t room = std::min(sizeof buffer_ - used_, bytes.size());
        for (std::size_t i = 0; i < room; ++i) {
            buffer_[used_ + i] = bytes[i];
        }
        used_ += room;
        bytes.remove_prefix(room);
    }
}

void DocumentFile::LastWords::add_decimal(std::uint64_t value) noexcept {
    char digits[24];
    std::size_t count = 0;
    // The loop runs at least once so that zero is written as "0"; the largest value has 20 digits
    // and fits.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        add(digits[--count]);
    }
}

// 1005 with 3 decimals has a scale of 1000: "1" and the point are written, then the remainder 5
// gives 0, 0 and 5 for the places 100, 10 and 1, making "1.005". Up to 19 decimals the scale fits
// in 64 bits.
void DocumentFile::LastWords::add_fixed(std::uint64_t value, unsigned decimals) noexcept {
    std::uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    add_decimal(value / scale);
    if (decimals == 0) {
        return;
    }
    add('.');
    std::uint64_t fraction = value % scale;
    for (std::uint64_t place = scale / 10; place > 0; place /= 10) {
        add(static_cast<char>('0' + fraction / place));
        fraction %= place;
    }
}

void DocumentFile::LastWords::add_body(std::uint64_t length) noexcept {
    // Pieces added earlier must reach the file before the body, and emptying the buffer frees it
    // to serve as copy space.
    flush();
    if (!failed_ && copy_prefix(file_.body_, length, fd_, buffer_, sizeof buffer_) != 0) {
        failed_ = true;
    }
}

void DocumentFile::LastWords::publish() noexcept {
    flush();
    // A stream received its bytes as they were flushed, so nothing is left to put in place.
    if (!owned_) {
        return;
    }
    if (!file_.unnamed_files_) {
        // A document with any failed piece is discarded, leaving the destination as it was.
        if (failed_ || ::renameat(file_.directory_, file_.temporary_.c_str(), file_.directory_,
                                  file_.name_.c_str()) != 0) {
            ::unlinkat(file_.directory_, file_.temporary_.c_str(), 0);
        }
        return;
    }
    // A failed unnamed file needs no removal: it has no name and vanishes when the destructor
    // closes it.
    if (!failed_) {
        (void)file_.place(fd_);
    }
}

}  // namespace tarnwick::runner
