#include "cli/shard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "base/here.hpp"
#include "base/io_error.hpp"
#include "base/number.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

namespace {

constexpr const char* TOTAL_VARIABLE = env::TEST_TOTAL_SHARDS;
constexpr const char* INDEX_VARIABLE = env::TEST_SHARD_INDEX;
constexpr const char* STATUS_VARIABLE = env::TEST_SHARD_STATUS_FILE;
constexpr const char* PREMATURE_EXIT_VARIABLE = env::TEST_PREMATURE_EXIT_FILE;

// The system's own text for an error, as a C++ tool shows it.
std::string error_text(const IoError& error) {
    if (const std::optional<int> code = error.raw_os_error()) {
        char buffer[256];
        return strerror_r(*code, buffer, sizeof buffer);
    }
    return error.render();
}

std::optional<std::uint64_t> number_in(const std::optional<std::string>& value) {
    return value ? decimal_u64(*value) : std::nullopt;
}

[[nodiscard]] MaybeIoError touch(const std::string& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) {
        return std::nullopt;
    }
    if (errno != ENOENT) {
        return IoError::from_errno(errno);
    }
    // A new file already carries the current time; an existing one is never truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return IoError::from_errno(errno);
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace

VariableResult<std::optional<ShardSettings>> read_shard_settings(const Environment& env) {
    const auto total_text = env.text(TOTAL_VARIABLE);
    const auto index_text = env.text(INDEX_VARIABLE);
    if (!total_text && !index_text) {
        return std::nullopt;
    }
    const auto total = number_in(total_text);
    if (total_text && (!total || *total == 0)) {
        return refused_value(TOTAL_VARIABLE, *total_text, "expected a positive whole number",
                             here());
    }
    const auto index = number_in(index_text);
    if (index_text && !index) {
        return refused_value(INDEX_VARIABLE, *index_text,
                             "expected a whole number below TEST_TOTAL_SHARDS", here());
    }
    if (!index_text) {
        return refused_value(TOTAL_VARIABLE, *total_text,
                             "expected TEST_SHARD_INDEX to be set with it", here());
    }
    if (!total_text) {
        return refused_value(INDEX_VARIABLE, *index_text,
                             "expected TEST_TOTAL_SHARDS to be set with it", here());
    }
    if (*index >= *total) {
        return refused_value(INDEX_VARIABLE, *index_text,
                             "expected a whole number below TEST_TOTAL_SHARDS", here());
    }
    return std::optional<ShardSettings>(ShardSettings{*index, *total});
}

namespace {

// Touches the file the variable named, if it named one, and returns the path.
std::optional<std::string> touch_named_file(const char* variable,
                                            const std::optional<std::string>& path,
                                            SourceLocation where) {
    if (!path) {
        return std::nullopt;
    }
    if (const auto error = touch(*path)) {
        const MalformedVariable fault = refused_value(
            variable, *path,
            "expected a file this process can create or update: " + error_text(*error), where);
        raise_failure_text(fault.message, fault.where, fault.composed);
    }
    return path;
}

// The file marked at the start of the run: removed at its end even if a check has changed the
// environment in between.
std::optional<std::string>& premature_exit_file() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

void announce_shard_support(const std::optional<std::string>& status_file) {
    touch_named_file(STATUS_VARIABLE, status_file, here());
}

void mark_run_unfinished(const std::optional<std::string>& premature_exit_file_path) {
    premature_exit_file() =
        touch_named_file(PREMATURE_EXIT_VARIABLE, premature_exit_file_path, here());
}

void mark_run_finished() {
    if (const auto& path = premature_exit_file()) {
        // A harness that finds the file assumes the worst; there is nothing more to do if the
        // removal fails.
        (void)::unlink(path->c_str());
    }
}

}  // namespace tarnwick::runner
