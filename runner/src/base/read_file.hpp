#pragma once

#include <optional>
#include <string>

namespace tarnwick::runner {

// The whole content of a small system file, or nothing when it cannot be opened or read.
// Plain reads rather than a file stream: the runner reads such files on every run, and setting
// up a stream (its locale among other things) costs more than the reading itself.
std::optional<std::string> read_file(const std::string& path);
// The same for a file that a read holds whole whenever it fits: a regular file, or one the kernel
// makes in one piece when it is read (/proc/self/cgroup, a control group's attribute files). A
// read that returns less than it was asked for has reached the end, so the one more read that
// would return nothing is left out. Not for files the kernel hands out record by record
// (/proc/self/mountinfo): their reads can stop short of the end.
std::optional<std::string> read_whole_file(const std::string& path);
// The first line of such a file, without its newline, read no further than it reaches.
std::optional<std::string> read_first_line(const std::string& path);

}  // namespace tarnwick::runner
