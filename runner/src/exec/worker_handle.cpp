#include "exec/worker_handle.hpp"

#include <utility>

namespace tarnwick::runner {

WorkerHandle::WorkerHandle(WorkerHandle&& other) noexcept
    : worker_(std::move(other.worker_)),
      check_(std::move(other.check_)),
      owned_(std::exchange(other.owned_, false)) {}

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
    if (this != &other) {
        abandon();
        worker_ = std::move(other.worker_);
        check_ = std::move(other.check_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

bool WorkerHandle::join() {
    if (!owned_) {
        return false;
    }
    if (check_->exit_called.load(std::memory_order_acquire)) {
        // The thread that called exit() never comes back, and the check has had its result.
        abandon();
        return false;
    }
    owned_ = false;
    return worker_->wait();
}

void WorkerHandle::abandon() {
    if (owned_) {
        owned_ = false;
        // A check one of whose threads is already ending the process cannot be abandoned: that
        // end comes whatever the run does now, and the run must not wait for it.
        (void)check_->abandon();
        worker_->give_up();
    }
}

}  // namespace tarnwick::runner
