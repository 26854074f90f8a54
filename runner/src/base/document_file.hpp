#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/io_error.hpp"

namespace tarnwick::runner {

// A report document kept in a file of its own while a run goes on. Whatever happens to the
// process, the destination holds either nothing or a whole document: the first and the final
// forms are written to a temporary file beside it and renamed over it, and in between the
// document grows in place, one write at a time, each of which leaves its closing text last.
class DocumentFile {
  public:
    explicit DocumentFile(std::string path) : path_(std::move(path)) {}
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
    ~DocumentFile();

    // Puts `opening` followed by `closing` at the destination; later additions go between them.
    [[nodiscard]] IoStatus start(std::string_view opening, std::string_view closing);
    // Adds `text` before the closing text, in one write of both.
    [[nodiscard]] IoStatus extend(std::string_view text);
    // Puts a new whole document at the destination; the file can be extended no further.
    [[nodiscard]] IoStatus replace(std::string_view document);

    const std::string& path() const { return path_; }

  private:
    // A new file beside the destination holding `bytes`, renamed over it.
    [[nodiscard]] IoStatus publish(std::string_view bytes);

    std::string path_;
    int fd_ = -1;
    std::string closing_;
    // Where the closing text starts.
    off_t end_ = 0;
};

}  // namespace tarnwick::runner
