#include "base/shared_resources.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/runner/fixture.hpp"

namespace tarnwick::runner {

namespace {

struct Kept {
    detail::SharedSlot* slot;
    detail::SharedDestroy destroy;
};

// Built resources in the order they were built, so that the last built, which may use the
// earlier ones, goes first.
struct SharedResources {
    std::mutex lock;
    std::vector<Kept> kept;
};

SharedResources& resources() {
    // Never destroyed: a check abandoned by the run may still reach it while the process ends.
    static auto* const all = new SharedResources;
    return *all;
}

}  // namespace

void* detail::shared_object(SharedSlot& slot, SharedMake make, SharedDestroy destroy) {
    SharedResources& all = resources();
    const std::lock_guard hold(all.lock);
    if (void* object = std::atomic_ref(slot.object).load(std::memory_order_acquire)) {
        return object;
    }
    // Built under the lock: a second check asking meanwhile waits for this one, and a
    // constructor that fails leaves the slot empty for the next to try.
    void* object = make();
    all.kept.push_back({&slot, destroy});
    std::atomic_ref(slot.object).store(object, std::memory_order_release);
    return object;
}

void destroy_shared_resources() {
    SharedResources& all = resources();
    std::vector<Kept> kept;
    {
        const std::lock_guard hold(all.lock);
        kept = std::exchange(all.kept, {});
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        void* object =
            std::atomic_ref(it->slot->object).exchange(nullptr, std::memory_order_acq_rel);
        it->destroy(object);
    }
}

}  // namespace tarnwick::runner
