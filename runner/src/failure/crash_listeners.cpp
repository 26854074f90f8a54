/*
 * Keeps callback-and-context pairs in a fixed table of atomics, which the first crash walks to
 * pass on its cause and the running checks' names. A slot is taken exactly while its listener is
 * non-null, so adding publishes that field last and removing clears it alone.
 */
#include "failure/crash_listeners.hpp"

#include <array>
#include <atomic>

namespace tarnwick::runner {

namespace {

struct Slot {
    std::atomic<CrashListener> listener{nullptr};
    std::atomic<void*> context{nullptr};
};

// Process-wide: the fault handler that reads them belongs to the process, not to a run.
constexpr std::size_t SLOTS = 8;
constinit std::array<Slot, SLOTS> g_slots{};
constinit std::atomic<bool> g_notified{false};

}  // namespace

bool add_crash_listener(CrashListener listener, void* context) {
    for (Slot& slot : g_slots) {
        CrashListener expected = nullptr;
        // The context is set before the slot is claimed for the handler, and cleared after.
        if (slot.listener.load(std::memory_order_acquire) == nullptr) {
            slot.context.store(context, std::memory_order_relaxed);
            // Release here pairs with the acquire load in notify_crash: whoever sees the listener
            // also sees its context.
            if (slot.listener.compare_exchange_strong(expected, listener,
                                                      std::memory_order_acq_rel)) {
                return true;
            }
        }
    }
    return false;
}

void remove_crash_listener(CrashListener listener, void* context) {
    for (Slot& slot : g_slots) {
        if (slot.listener.load(std::memory_order_acquire) == listener &&
            slot.context.load(std::memory_order_relaxed) == context) {
            // A pair added twice holds two slots; one call frees just the first.
            slot.listener.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

void notify_crash(std::string_view cause, std::span<const std::string_view> running) {
    // Set before any listener runs and never reset, so a fault inside a listener that leads back
    // here returns at once instead of recursing.
    if (g_notified.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    for (Slot& slot : g_slots) {
        const CrashListener listener = slot.listener.load(std::memory_order_acquire);
        if (listener != nullptr) {
            listener(slot.context.load(std::memory_order_relaxed), cause, running);
        }
    }
}

}  // namespace tarnwick::runner
