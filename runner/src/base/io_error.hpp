#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarnwick::runner {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    BrokenPipe,
    WouldBlock,
    InvalidInput,
    InvalidData,
    Interrupted,
    IsADirectory,
    NotADirectory,
    ReadOnlyFilesystem,
    StorageFull,
    QuotaExceeded,
    FileTooLarge,
    InvalidFilename,
    FilesystemLoop,
    TooManyLinks,
    OutOfMemory,
    ResourceBusy,
    ExecutableFileBusy,
    CrossesDevices,
    Unsupported,
    TimedOut,
    UnexpectedEof,
    WriteZero,
    Other,
    Uncategorized,
};

std::string_view kind_name(IoErrorKind kind);
IoErrorKind kind_of_errno(int code);

// An I/O error in one of four shapes, each with its own diagnostic rendering:
//   Os { code: N, kind: K, message: "T" }, Kind(K), Error { kind: K, message: "T" },
//   Custom { kind: K, error: E }.
class IoError {
  public:
    static IoError from_errno(int code) { return IoError(Os{code}); }
    static IoError from_kind(IoErrorKind kind) { return IoError(Simple{kind}); }
    static IoError with_message(IoErrorKind kind, std::string message) {
        return IoError(SimpleMessage{kind, std::move(message)});
    }
    static IoError custom(IoErrorKind kind, std::string inner_rendering) {
        return IoError(Custom{kind, std::move(inner_rendering)});
    }

    IoErrorKind kind() const;
    // The errno of an operating-system error.
    std::optional<int> raw_os_error() const;
    std::string render() const;
    // What went wrong as a person reads it in a warning: the system's message for an error of
    // the operating system ("No space left on device"), else the message or the kind's name.
    std::string description() const;

  private:
    struct Os {
        int code;
    };
    struct Simple {
        IoErrorKind kind;
    };
    struct SimpleMessage {
        IoErrorKind kind;
        std::string message;
    };
    struct Custom {
        IoErrorKind kind;
        std::string inner;  // already rendered
    };
    using Repr = std::variant<Os, Simple, SimpleMessage, Custom>;
    explicit IoError(Repr r) : repr_(std::move(r)) {}
    Repr repr_;
};

// Success, or the error that stopped a write. I/O never throws.
using MaybeIoError = std::optional<IoError>;

template <class T>
class IoResult {
  public:
    IoResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    IoResult(IoError error) : v_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const IoError& error() const { return std::get<1>(v_); }
    [[nodiscard]] MaybeIoError status() const {
        return ok() ? MaybeIoError{} : MaybeIoError{error()};
    }

  private:
    std::variant<T, IoError> v_;
};

// Writes every byte to a descriptor, retrying interrupted and short writes.
[[nodiscard]] MaybeIoError write_all(int fd, std::string_view bytes);

}  // namespace tarnwick::runner
