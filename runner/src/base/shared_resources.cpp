#include "base/shared_resources.hpp"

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
    if (void* object = __atomic_load_n(&slot.object, __ATOMIC_ACQUIRE)) {
        return object;
    }
    // Built under the lock: a second check asking meanwhile waits for this one, and a
    // constructor that fails leaves the slot empty for the next to try.
    void* object = make();
    all.kept.push_back({&slot, destroy});
    __atomic_store_n(&slot.object, object, __ATOMIC_RELEASE);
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
        void* object = __atomic_exchange_n(&it->slot->object, nullptr, __ATOMIC_ACQ_REL);
        it->destroy(object);
    }
}

}  // namespace tarnwick::runner
