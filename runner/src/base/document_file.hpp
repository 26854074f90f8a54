#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"

namespace tarnwick::runner {

// What a destination path comes to, so that two paths naming one file are told apart from two
// files: the file itself when it exists (device and inode), else the directory entry it will be.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    // The entry's path with every link of its directories resolved; empty when unknown.
    std::string entry;

    bool same_as(const FileIdentity& other) const;
};
FileIdentity identify_file(const std::string& path);

// A report document kept whole at its destination while a run goes on. The document is a head,
// a body that only grows, and a tail; the body is held aside in an unnamed file of its own, and
// each publication puts the whole document at the destination.
//
// A regular file (or a path to be created) is replaced: every publication writes a new unnamed
// file in the destination's directory and links it there in place of the previous one
// (unlink, then link). Whatever ends the process, and whenever, the destination holds either a
// whole document or, killed between those two steps, nothing; no temporary name is ever left.
// Where the file system has no unnamed files, a named temporary file beside the destination is
// renamed over it instead, and a process killed while it writes one leaves it behind.
//
// Anything else (a device, a FIFO, a terminal, a path through a process's descriptor such as
// /dev/stdout) is a stream: it is opened, never replaced, and gets the final document once.
class DocumentFile final : public ByteSink {
  public:
    // Looks at the destination and prepares all that publishing needs. An error means that the
    // document cannot be written there, and nothing at the destination was touched: a missing
    // directory, a file the user may not write, a directory where the file should be.
    [[nodiscard]] static IoResult<std::unique_ptr<DocumentFile>> open(const std::string& path);
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile() override;

    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return identity_; }

    // Adds bytes at the end of the body. One thread writes.
    [[nodiscard]] MaybeIoError write(std::string_view bytes) override;
    std::uint64_t body_size() const { return body_size_; }

    // Puts `head`, the first `body_length` bytes of the body and `tail` at the destination. A
    // stream gets them only when `last` is set, and at most once. One thread at a time
    // publishes; after `freeze`, publishing does nothing.
    [[nodiscard]] MaybeIoError publish(std::string_view head, std::uint64_t body_length,
                                       std::string_view tail, bool last);

    // For the handler of a fault that ends the process: stops every later publication and
    // waits (a bounded time) for one that is between its unlink and its link. Async-signal-safe.
    void freeze() noexcept;

    // A last document written from a fault handler, piece by piece from a fixed buffer, and put
    // at the destination by `publish`. Everything here is async-signal-safe.
    class LastWords {
      public:
        // Freezes `file` first.
        explicit LastWords(DocumentFile& file) noexcept;
        LastWords(const LastWords&) = delete;
        LastWords& operator=(const LastWords&) = delete;
        ~LastWords();

        void add(std::string_view bytes) noexcept;
        void add(char byte) noexcept { add(std::string_view(&byte, 1)); }
        void add_decimal(std::uint64_t value) noexcept;
        // `value` divided by 10^`decimals`, with every decimal written.
        void add_fixed(std::uint64_t value, unsigned decimals) noexcept;
        void add_body(std::uint64_t length) noexcept;
        void publish() noexcept;

      private:
        void flush() noexcept;

        DocumentFile& file_;
        int fd_ = -1;
        bool owned_ = false;
        bool failed_ = false;
        std::size_t used_ = 0;
        char buffer_[1024];
    };

  private:
    DocumentFile() = default;

    [[nodiscard]] MaybeIoError replace(std::string_view head, std::uint64_t body_length,
                                       std::string_view tail);
    [[nodiscard]] MaybeIoError write_stream(std::string_view head, std::uint64_t body_length,
                                            std::string_view tail);
    // The destination as a stream: opened at the start when it can be without waiting (a FIFO
    // with no reader yet cannot), else when the document is written.
    int stream_descriptor(bool wait) noexcept;
    // Links the unnamed file `fd` at the destination in place of what is there; 0 or the
    // errno. Async-signal-safe.
    [[nodiscard]] int place(int fd) noexcept;

    std::string path_;
    FileIdentity identity_;
    bool stream_ = false;
    // Replaced destinations: the directory, the entry's name in it, the mode an existing file
    // had, and whether the directory takes unnamed files.
    int directory_ = -1;
    std::string name_;
    mode_t mode_ = 0;
    bool keeps_mode_ = false;
    bool unnamed_files_ = true;
    // Without them: the name of the file written beside the destination and renamed over it.
    std::string temporary_;
    // The document now at the destination, kept open so that it can be linked back when a new
    // one cannot be.
    std::atomic<int> current_{-1};
    // The body, in an unnamed file of its own.
    int body_ = -1;
    std::uint64_t body_size_ = 0;
    std::atomic<int> stream_fd_{-1};
    std::atomic<bool> stream_written_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> placing_{false};
};

}  // namespace tarnwick::runner
