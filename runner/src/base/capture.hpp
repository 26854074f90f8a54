#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/byte_buffer.hpp"
#include "base/check_context.hpp"

namespace tarnwick::runner {

// Bytes a check printed while capture was on. Shared by reference counting between a worker
// and every thread that inherited its capture.
struct CaptureBuffer {
    std::mutex lock;
    ByteBuffer bytes;
    // Set when a holder failed while appending; the buffer is still read and written.
    bool poisoned = false;
    // Where a failure notice lies in `bytes`: the start of its first line, and the failure's
    // message within it.
    struct NoticePlace {
        std::size_t begin = 0;
        std::size_t message_begin = 0;
        std::size_t message_end = 0;
    };
    // The last notice written here, noted by whoever wrote it, under the lock.
    std::optional<NoticePlace> last_notice;

    // What a worker takes at its check's end.
    struct Taken {
        ByteBuffer bytes;
        std::optional<NoticePlace> notice;
    };

    void append(std::string_view text) {
        std::lock_guard guard(lock);
        bytes.append(text);
    }
    // Hands the bytes over and leaves the buffer empty. What a thread that inherited the capture
    // prints afterwards is never shown either way, and the output may be megabytes.
    ByteBuffer take() { return take_with_notice().bytes; }
    Taken take_with_notice() {
        std::lock_guard guard(lock);
        return {std::exchange(bytes, ByteBuffer()), std::exchange(last_notice, std::nullopt)};
    }
};

using CaptureRef = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture slot. Setting a non-empty slot raises the process-wide flag
// that printing tests first.
void set_thread_capture(CaptureRef buffer);
CaptureRef thread_capture();
// The buffer in the calling thread's slot, without taking a share of it: for printing, which
// appends at once while the slot keeps the buffer alive. Null when the slot is empty.
CaptureBuffer* thread_capture_buffer();
// Empties the slot and returns what it held.
CaptureRef take_thread_capture();

// Whether threads started while a check runs print into the check's capture buffer (on only for
// a run with capture on).
void set_capture_inheritance(bool on);
bool capture_inheritance();

// What a thread takes over from the thread that starts it: the starter's capture buffer (while
// inheritance is on) and the check it works for. Every thread the program starts, by whatever
// means, takes this in its first moments and lets it go as it ends.
struct ThreadInheritance {
    CaptureRef capture;
    CheckThreadsRef check;
};
// Taken on the starting thread.
ThreadInheritance inheritance_for_new_thread();
// On the new thread, at its start and at its end.
void adopt_inheritance(ThreadInheritance inherited);
void release_inheritance();

}  // namespace tarnwick::runner
