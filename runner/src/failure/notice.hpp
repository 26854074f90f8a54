#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_sink.hpp"
#include "base/io_error.hpp"
#include "failure/trace_mode.hpp"
#include "tarnwick/runner/failure.hpp"

namespace tarnwick::runner {

// What follows one notice's header.
enum class NoticeMode { ShortTrace, FullTrace, NoTrace, Suppressed };

// Suppressed when asked; a full trace for a second failure on a thread still handling its
// first; otherwise the process's mode, which is only resolved when it is needed.
NoticeMode choose_notice_mode(bool suppress_trace, std::size_t thread_failures,
                              TraceMode (*process_mode)() = &process_trace_mode);

inline constexpr std::string_view HINT_LINE =
    "note: run with `BACKTRACE=1` environment variable to display a backtrace\n";
// Shown in place of the message of a failure whose payload is not a text.
inline constexpr std::string_view NON_TEXT_PAYLOAD = "<non-text payload>";

// "\nthread '{thread}' ({id}) panicked at {location}:\n{message}\n", written with one write when
// it fits a 512-byte stack buffer, so that it stays whole even against writers that take no
// lock; a longer one goes piece by piece.
[[nodiscard]] MaybeIoError write_notice_header(ByteSink& sink, std::string_view thread, pid_t id,
                                               const SourceLocation& where,
                                               std::string_view message);

struct NoticeText {
    std::string_view thread;
    pid_t id = 0;
    SourceLocation where;
    std::string_view message;
};

// A whole notice: the header, then the trace or the hint by `mode`. `hint_pending` is the
// one-time hint flag; the first notice in NoTrace mode clears it and carries the hint. Write
// errors are ignored (a failed trace write ends the trace): a notice never changes a check's
// result.
void write_notice(ByteSink& sink, const NoticeText& text, NoticeMode mode,
                  std::atomic<bool>& hint_pending);
// What follows the header: the trace or the hint by `mode`, as `write_notice` writes it.
void write_notice_tail(ByteSink& sink, NoticeMode mode, std::atomic<bool>& hint_pending);

// A notice as a child process of an isolated run hands it to its parent, beside its standard
// error: "{text size} {message offset} {message size}\n" and the text, from the notice's first
// line to its end. The parent keeps the last whole record.
std::string notice_record(std::string_view text, std::size_t message_begin,
                          std::size_t message_size);
struct NoticeRecord {
    std::string_view text;
    std::string_view message;
};
std::optional<NoticeRecord> last_notice_record(std::string_view records);

// Where this process copies each notice it writes to standard error, as notice records: the
// descriptor its parent gave it, or none (-1).
void copy_notices_to(int fd);
int notice_copy_fd();

// Held while one notice is written, so that notices never interleave. Recursive because an
// allocation failure can be reported while this thread is in the middle of a notice.
std::recursive_mutex& notice_lock();

// The process's one-time hint flag.
std::atomic<bool>& process_hint_pending();

}  // namespace tarnwick::runner
