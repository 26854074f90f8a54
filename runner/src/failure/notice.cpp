/*
 * Composes failure notices and writes them to a sink: a header naming the thread and place, then a
 * trace, a one-time hint or nothing, by the chosen mode. The same notice can be packed as a
 * length-prefixed record, and the last whole record read back from a byte stream. The process-wide
 * hint flag, copy descriptor and lock live here too. Nothing here takes the lock itself, so a
 * caller that needs whole notices must hold it around the writes.
 */
#include "failure/notice.hpp"

#include <cstring>
#include <mutex>
#include <new>

#include "base/number.hpp"
#include "base/text.hpp"
#include "failure/stack_trace.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide: one hint for all threads, and one lock (notice_lock), since notices from several
// failing checks must neither interleave nor repeat the hint.
constinit std::atomic<bool> g_hint_pending{true};

constinit std::atomic<int> g_notice_copy_fd{-1};

constexpr std::size_t HEADER_BUFFER_SIZE = 512;

// Collects pieces until they no longer fit.
class HeaderBuffer {
  public:
    // Once one piece is refused, later ones are refused too, even if they would fit, so the text
    // never has a gap in its middle.
    void put(std::string_view text) {
        if (overflowed_ || text.size() > sizeof data_ - size_) {
            overflowed_ = true;
            return;
        }
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    bool overflowed() const { return overflowed_; }
    std::string_view text() const { return {data_, size_}; }

  private:
    char data_[HEADER_BUFFER_SIZE];
    std::size_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace

// The order of the tests matters: suppression wins even over a second failure, and `process_mode`
// is not called when either earlier test decides.
NoticeMode choose_notice_mode(bool suppress_trace, std::size_t thread_failures,
                              TraceMode (*process_mode)()) {
    if (suppress_trace) {
        return NoticeMode::Suppressed;
    }
    if (thread_failures >= 2) {
        return NoticeMode::FullTrace;
    }
    switch (process_mode()) {
        case TraceMode::ShortTrace:
            return NoticeMode::ShortTrace;
        case TraceMode::FullTrace:
            return NoticeMode::FullTrace;
        case TraceMode::NoTrace:
            break;
    }
    return NoticeMode::NoTrace;
}

MaybeIoError write_notice_header(ByteSink& sink, std::string_view thread, pid_t id,
                                 const SourceLocation& where, std::string_view message) {
    const IntegerText id_text(id);
    const IntegerText line_text(where.line);
    const IntegerText column_text(where.column);
    const std::string_view pieces[] = {
        "\nthread '",
        thread,
        "' (",
        id_text.view(),
        ") panicked at ",
        where.file,
        ":",
        line_text.view(),
        ":",
        column_text.view(),
        ":\n",
        message,
        "\n",
    };
    HeaderBuffer buffer;
    for (const std::string_view piece : pieces) {
        buffer.put(piece);
    }
    // On overflow the buffered part is dropped unwritten, so the loop below can start again from
    // the first piece without repeating anything.
    if (!buffer.overflowed()) {
        return sink.write(buffer.text());
    }
    for (const std::string_view piece : pieces) {
        // Stops at the first error, which can leave part of the header already written.
        if (auto error = sink.write(piece)) {
            return error;
        }
    }
    return {};
}

void write_notice(ByteSink& sink, const NoticeText& text, NoticeMode mode,
                  std::atomic<bool>& hint_pending) {
    // A header the sink refused still leaves the trace or the hint to this notice, so that the
    // one-time hint never turns up in a later failure's notice.
    (void)write_notice_header(sink, text.thread, text.id, text.where, text.message);
    write_notice_tail(sink, mode, hint_pending);
}

void write_notice_tail(ByteSink& sink, NoticeMode mode, std::atomic<bool>& hint_pending) {
    switch (mode) {
        case NoticeMode::ShortTrace:
            (void)write_stack_trace(sink, TraceMode::ShortTrace);
            break;
        case NoticeMode::FullTrace:
            (void)write_stack_trace(sink, TraceMode::FullTrace);
            break;
        case NoticeMode::NoTrace:
            // The exchange reads and clears the flag in one step, so of several threads arriving
            // together only one sees true and writes the hint. The trace and suppressed modes
            // leave the flag set for a later notice.
            if (hint_pending.exchange(false)) {
                (void)sink.write(HINT_LINE);
            }
            break;
        case NoticeMode::Suppressed:
            break;
    }
}

// The offset and size locate the message inside `text`, counted from its first byte and not from
// the start of the record. For the text "\nabc\n" with the message "abc", the first line is "5 1
// 3".
std::string notice_record(std::string_view text, std::size_t message_begin,
                          std::size_t message_size) {
    std::string record = std::to_string(text.size()) + " " + std::to_string(message_begin) + " " +
                         std::to_string(message_size) + "\n";
    record += text;
    return record;
}

// Walks the records from the front, since each one's length is known only from its own first line,
// and stops at the first that is malformed or incomplete, returning the one before it, or nothing.
// The result's views point into `records`, so that buffer must outlive them.
std::optional<NoticeRecord> last_notice_record(std::string_view records) {
    std::optional<NoticeRecord> last;
    while (!records.empty()) {
        const std::size_t line_end = records.find('\n');
        if (line_end == std::string_view::npos) {
            break;
        }
        std::uint64_t sizes[3] = {};
        std::string_view head = records.substr(0, line_end);
        for (std::uint64_t& size : sizes) {
            const std::size_t space = head.find(' ');
            const std::optional<std::uint64_t> value = decimal_u64(head.substr(0, space));
            if (!value) {
                return last;
            }
            size = *value;
            // After the last number there is no space left to find, so the head becomes empty
            // instead of starting again at its beginning.
            head = space == std::string_view::npos ? std::string_view() : head.substr(space + 1);
        }
        const std::string_view rest = records.substr(line_end + 1);
        const auto [text_size, message_begin, message_size] = sizes;
        // The offset is checked before the subtraction, which would otherwise wrap around. With a
        // text of 10 bytes and an offset of 4, a message of 6 bytes passes and one of 7 does not.
        if (text_size > rest.size() || message_begin > text_size ||
            message_size > text_size - message_begin) {
            break;  // cut short: the child died while writing it
        }
        const std::string_view text = rest.substr(0, text_size);
        last = NoticeRecord{text, text.substr(message_begin, message_size)};
        // The text is skipped by its size, not searched for a line end, so it may hold newlines of
        // its own.
        records = rest.substr(text_size);
    }
    return last;
}

// Only the number is stored; the descriptor is neither duplicated nor closed here.
void copy_notices_to(int fd) {
    g_notice_copy_fd.store(fd);
}

int notice_copy_fd() {
    return g_notice_copy_fd.load();
}

std::recursive_mutex& notice_lock() {
    // Built at its first use, which may come before main or after exit() began, and never
    // destroyed: not every C++ library can build a recursive mutex as a constant, before the
    // program runs.
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* const lock = new (storage) std::recursive_mutex;
    return *lock;
}

std::atomic<bool>& process_hint_pending() {
    return g_hint_pending;
}

}  // namespace tarnwick::runner
