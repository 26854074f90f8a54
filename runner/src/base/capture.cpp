#include "base/capture.hpp"

#include <atomic>
#include <utility>

#include "base/plain_shared_slot.hpp"

namespace tarnwick::runner {

namespace {

// Process-wide because printing happens on any thread: it lets a process that never captures
// skip the per-thread slot lookup on every print. Only ever goes from false to true, and each
// thread only needs to see its own store, so relaxed ordering suffices.
std::atomic<bool> g_capture_ever_used{false};

// Process-wide because threads started from inside a check consult it at their start; set by
// the runner's entry before a run.
std::atomic<bool> g_inherit_capture{false};

// Emptied by every thread that fills it before the thread ends (the worker as its check returns,
// a started thread as it ends).
constinit thread_local PlainSharedSlot<CaptureBuffer> t_capture_slot;

}  // namespace

void set_thread_capture(CaptureRef buffer) {
    if (buffer) {
        g_capture_ever_used.store(true, std::memory_order_relaxed);
    }
    t_capture_slot.set(std::move(buffer));
}

CaptureRef thread_capture() {
    if (!g_capture_ever_used.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return t_capture_slot.share();
}

CaptureBuffer* thread_capture_buffer() {
    if (!g_capture_ever_used.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return t_capture_slot.get();
}

CaptureRef take_thread_capture() {
    if (!g_capture_ever_used.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return t_capture_slot.take();
}

void set_capture_inheritance(bool on) {
    g_inherit_capture.store(on, std::memory_order_relaxed);
}

bool capture_inheritance() {
    return g_inherit_capture.load(std::memory_order_relaxed);
}

ThreadInheritance inheritance_for_new_thread() {
    return {capture_inheritance() ? thread_capture() : nullptr, thread_check()};
}

void adopt_inheritance(ThreadInheritance inherited) {
    set_thread_capture(std::move(inherited.capture));
    set_thread_check(std::move(inherited.check));
}

void release_inheritance() {
    (void)take_thread_capture();
    set_thread_check(nullptr);
}

}  // namespace tarnwick::runner
