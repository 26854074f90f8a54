#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/capture.hpp"
#include "base/check_context.hpp"
#include "exec/channel.hpp"
#include "exec/select.hpp"
#include "exec/worker_handle.hpp"
#include "model/settings.hpp"
#include "model/timing.hpp"

namespace tarnwick::runner {

struct CheckRun;

// A check's own thread, as the run waits for it: joined, and its alternate signal stack taken
// back, or detached when the check is abandoned.
struct OwnThread final : RunningWorker {
    explicit OwnThread(CheckRun& of) : job(&of) {}
    bool wait() override;
    void give_up() override;

    CheckRun* job;
    pthread_t thread{};
};

// What a worker needs, copied so that a worker abandoned by the run refers to nothing of it. It is
// also the record every thread of the check shares, and made in one piece on the run's thread,
// together with the capture buffer: a worker that allocates nothing and leaves no thread-local
// to destroy spares its thread the C library's allocator set-up and tear-down.
struct CheckRun final : CheckContext, std::enable_shared_from_this<CheckRun> {
    SelectedCheck check;
    bool capture = true;
    std::optional<TimingSettings> timing;
    ResultSender sender;
    // In the same allocation as the rest: a thread that inherits the capture keeps the record.
    CaptureBuffer captured;
    CaptureRef buffer() { return CaptureRef(shared_from_this(), &captured); }
    std::atomic<bool> ended_by_failure{false};
    // The worker's alternate signal stack, left in place as its thread ends and taken back by
    // whoever waits for that end.
    void* signal_stack = nullptr;
    bool sent = false;
    // The worker thread's own share, held here from just before the thread starts until it takes
    // it: the run's share goes when the run stops waiting for the check.
    std::shared_ptr<CheckRun> worker_share;
    OwnThread own_thread{*this};

    bool delivers_results() const override { return true; }
    void fail(std::string message, ByteBuffer output) override {
        deliver(CompletedCheck{check.id, check.descriptor,
                               CheckResult::failed_with(std::move(message)), std::nullopt,
                               std::move(output)});
    }

    // The check's one result, to the run, or kept here for it while the run has not got to the
    // check yet.
    void deliver(CompletedCheck completed) {
        if (delivery_.load(std::memory_order_acquire) == Delivery::Direct) {
            sender->send(std::move(completed));
            return;
        }
        held_ = std::move(completed);
        Delivery expected = Delivery::HeldBack;
        if (!delivery_.compare_exchange_strong(expected, Delivery::Held,
                                               std::memory_order_acq_rel)) {
            // The run got to the check meanwhile, and leaves the sending to this side.
            sender->send(std::move(*held_));
        }
    }

    // For a check started before the run gets to it: its result waits here until release().
    // Called before any thread of the check runs.
    void hold_result_back() { delivery_.store(Delivery::HeldBack, std::memory_order_relaxed); }

    // The run has got to the check: a result already kept goes to it now, and one still to come
    // goes straight to it.
    void release_result() {
        sender->expect_result();
        Delivery expected = Delivery::HeldBack;
        if (!delivery_.compare_exchange_strong(expected, Delivery::Released,
                                               std::memory_order_acq_rel)) {
            sender->send(std::move(*held_));
        }
    }

    // Whether the run already waits for the result: it is not a check started ahead, or the run
    // has got to it.
    bool result_awaited() const {
        return delivery_.load(std::memory_order_relaxed) != Delivery::HeldBack;
    }

  private:
    enum class Delivery : std::uint8_t { Direct, HeldBack, Held, Released };
    std::atomic<Delivery> delivery_{Delivery::Direct};
    std::optional<CompletedCheck> held_;
};

}  // namespace tarnwick::runner
