#pragma once

#include <optional>
#include <string>

namespace tarnwick::runner {

// The whole content of a small system file, or nothing when it cannot be opened or read.
// Plain reads rather than a file stream: the runner reads such files on every run, and setting
// up a stream (its locale among other things) costs more than the reading itself.
std::optional<std::string> read_file(const std::string& path);
// The first line of such a file, without its newline, read no further than it reaches.
std::optional<std::string> read_first_line(const std::string& path);

}  // namespace tarnwick::runner
