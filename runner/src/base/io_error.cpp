/*
 * Classifies I/O failures, puts them into words and writes whole buffers to a descriptor. An
 * operating-system error stores just its errno; the kind and the message are worked out from that
 * number at each call. kind() and render() share one errno table and one table of names, so a
 * printed kind agrees with the one callers test. write_all hands its failures back as such error
 * values and never throws them.
 */
#include "base/io_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tarnwick/runner/render.hpp"

namespace tarnwick::runner {

std::string_view kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound:
            return "NotFound";
        case IoErrorKind::PermissionDenied:
            return "PermissionDenied";
        case IoErrorKind::AlreadyExists:
            return "AlreadyExists";
        case IoErrorKind::BrokenPipe:
            return "BrokenPipe";
        case IoErrorKind::WouldBlock:
            return "WouldBlock";
        case IoErrorKind::InvalidInput:
            return "InvalidInput";
        case IoErrorKind::InvalidData:
            return "InvalidData";
        case IoErrorKind::Interrupted:
            return "Interrupted";
        case IoErrorKind::IsADirectory:
            return "IsADirectory";
        case IoErrorKind::NotADirectory:
            return "NotADirectory";
        case IoErrorKind::ReadOnlyFilesystem:
            return "ReadOnlyFilesystem";
        case IoErrorKind::StorageFull:
            return "StorageFull";
        case IoErrorKind::QuotaExceeded:
            return "QuotaExceeded";
        case IoErrorKind::FileTooLarge:
            return "FileTooLarge";
        case IoErrorKind::InvalidFilename:
            return "InvalidFilename";
        case IoErrorKind::FilesystemLoop:
            return "FilesystemLoop";
        case IoErrorKind::TooManyLinks:
            return "TooManyLinks";
        case IoErrorKind::OutOfMemory:
            return "OutOfMemory";
        case IoErrorKind::ResourceBusy:
            return "ResourceBusy";
        case IoErrorKind::ExecutableFileBusy:
            return "ExecutableFileBusy";
        case IoErrorKind::CrossesDevices:
            return "CrossesDevices";
        case IoErrorKind::Unsupported:
            return "Unsupported";
        case IoErrorKind::TimedOut:
            return "TimedOut";
        case IoErrorKind::UnexpectedEof:
            return "UnexpectedEof";
        case IoErrorKind::WriteZero:
            return "WriteZero";
        case IoErrorKind::Other:
            return "Other";
        case IoErrorKind::Uncategorized:
            return "Uncategorized";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new kind lacks a case.
    return "Uncategorized";
}

// Several codes may share a kind, as EACCES and EPERM do, so the exact errno can't be recovered
// from the result. InvalidData, UnexpectedEof, WriteZero and Other never come from here; they have
// to be given explicitly.
IoErrorKind kind_of_errno(int code) {
    switch (code) {
        case ENOENT:
            return IoErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return IoErrorKind::PermissionDenied;
        case EEXIST:
            return IoErrorKind::AlreadyExists;
        case EPIPE:
            return IoErrorKind::BrokenPipe;
        // On Linux EWOULDBLOCK is the same number, so a case of its own would be a duplicate and
        // not compile.
        case EAGAIN:
            return IoErrorKind::WouldBlock;
        case EINVAL:
            return IoErrorKind::InvalidInput;
        case EINTR:
            return IoErrorKind::Interrupted;
        case EISDIR:
            return IoErrorKind::IsADirectory;
        case ENOTDIR:
            return IoErrorKind::NotADirectory;
        case EROFS:
            return IoErrorKind::ReadOnlyFilesystem;
        case ENOSPC:
            return IoErrorKind::StorageFull;
        case EDQUOT:
            return IoErrorKind::QuotaExceeded;
        case EFBIG:
            return IoErrorKind::FileTooLarge;
        case ENAMETOOLONG:
            return IoErrorKind::InvalidFilename;
        case ELOOP:
            return IoErrorKind::FilesystemLoop;
        case EMLINK:
            return IoErrorKind::TooManyLinks;
        case ENOMEM:
            return IoErrorKind::OutOfMemory;
        case EBUSY:
            return IoErrorKind::ResourceBusy;
        case ETXTBSY:
            return IoErrorKind::ExecutableFileBusy;
        case EXDEV:
            return IoErrorKind::CrossesDevices;
        case ENOSYS:
            return IoErrorKind::Unsupported;
        case ETIMEDOUT:
            return IoErrorKind::TimedOut;
        // Codes without a case end here, EIO for example; render() still shows their number and
        // system text.
        default:
            return IoErrorKind::Uncategorized;
    }
}

// std::visit needs an overload for each shape, so adding a shape without one fails to compile.
IoErrorKind IoError::kind() const {
    struct Visitor {
        IoErrorKind operator()(const Os& e) const { return kind_of_errno(e.code); }
        IoErrorKind operator()(const Simple& e) const { return e.kind; }
        IoErrorKind operator()(const SimpleMessage& e) const { return e.kind; }
        IoErrorKind operator()(const Custom& e) const { return e.kind; }
    };
    return std::visit(Visitor{}, repr_);
}

// Empty for the other shapes, even when their kind is one that an errno maps to.
std::optional<int> IoError::raw_os_error() const {
    if (const Os* os = std::get_if<Os>(&repr_)) {
        return os->code;
    }
    return std::nullopt;
}

namespace {

std::string system_message(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    // The conversion to std::string copies the text before buf goes out of scope.
    return text;
}

}  // namespace

// On Linux, ENOSPC gives: Os { code: 28, kind: StorageFull, message: "No space left on device" }.
// Messages pass through render_text, which adds the quotes and escapes.
std::string IoError::render() const {
    std::string out;
    if (const Os* os = std::get_if<Os>(&repr_)) {
        out += "Os { code: ";
        out += std::to_string(os->code);
        out += ", kind: ";
        out += kind_name(kind_of_errno(os->code));
        out += ", message: ";
        render_text(out, system_message(os->code));
        out += " }";
    } else if (const Simple* s = std::get_if<Simple>(&repr_)) {
        out += "Kind(";
        out += kind_name(s->kind);
        out += ")";
    } else if (const SimpleMessage* m = std::get_if<SimpleMessage>(&repr_)) {
        out += "Error { kind: ";
        out += kind_name(m->kind);
        out += ", message: ";
        render_text(out, m->message);
        out += " }";
    } else {
        // Custom is the one shape left; a new shape without its own branch above would make
        // std::get throw here.
        const Custom& c = std::get<Custom>(repr_);
        out += "Custom { kind: ";
        out += kind_name(c.kind);
        out += ", error: ";
        // Appended as it is: the text was rendered beforehand, and render_text would quote and
        // escape it a second time.
        out += c.inner;
        out += " }";
    }
    return out;
}

std::string IoError::description() const {
    if (const Os* os = std::get_if<Os>(&repr_)) {
        return system_message(os->code);
    }
    if (const SimpleMessage* m = std::get_if<SimpleMessage>(&repr_)) {
        return m->message;
    }
    if (const Custom* c = std::get_if<Custom>(&repr_)) {
        return c->inner;
    }
    // Only a bare kind gets this far.
    return std::string(kind_name(kind()));
}

// Empty input succeeds without touching the descriptor. After a failure, bytes from earlier rounds
// stay written and the caller isn't told how many. EAGAIN is returned like other errors, not
// retried.
MaybeIoError write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted call wrote nothing, so the same bytes are offered again.
            if (errno == EINTR) {
                continue;
            }
            return IoError::from_errno(errno);
        }
        // Without this stop the remaining bytes would never shrink and the loop could spin
        // forever.
        if (n == 0) {
            return IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer");
        }
        // If 4 of 10 bytes were taken, the next round offers the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace tarnwick::runner
