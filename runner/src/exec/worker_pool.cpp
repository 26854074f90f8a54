#include "exec/worker_pool.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "base/thread_identity.hpp"
#include "exec/poll_wait.hpp"
#include "failure/overflow.hpp"

namespace tarnwick::runner {

namespace {
constexpr std::string_view SYSTEM_NAME = "reused worker";
}  // namespace

// One reused thread and the check it holds. The run loop hands a check over and waits for the
// thread to be done with it; the thread waits for the next.
struct WorkerPool::Slot final : ReusedRun, std::enable_shared_from_this<Slot> {
    enum State : std::uint32_t {
        Idle,     // waiting for a check
        Running,  // holds a check
        GivenUp,  // its check was abandoned: the thread leaves when, if ever, the check returns
        Quit,     // the pool is going: the thread leaves
    };

    explicit Slot(WorkerPool& owner) : pool(&owner) {}

    // Run loop side.
    void wait() override {
        (void)state.await_change(Running);
        job.reset();
        pool->idle_.push_back(shared_from_this());
    }

    void give_up() override {
        if (state.change(Running, GivenUp)) {
            pthread_detach(thread);
            return;
        }
        // The thread was done with the check after all.
        job.reset();
        pool->idle_.push_back(shared_from_this());
    }

    void hand(std::shared_ptr<WorkerJob> handed) {
        job = std::move(handed);
        state.set(Running);
    }

    void quit() {
        state.set(Quit);
        pthread_join(thread, nullptr);
    }

    // Thread side.
    static void* main(void* raw) {
        const std::shared_ptr<Slot> slot = std::move(*static_cast<std::shared_ptr<Slot>*>(raw));
        delete static_cast<std::shared_ptr<Slot>*>(raw);
        // What debuggers and the system show for it; notices name each check it runs.
        set_current_thread_name(SYSTEM_NAME);
        register_current_thread();
        slot->serve();
        unregister_current_thread();
        return nullptr;
    }

    void serve() {
        for (;;) {
            if (state.await_change(Idle) != Running) {
                return;
            }
            run_job_on_reused_thread(job);
            if (!state.change(Running, Idle)) {
                return;  // given up while the check ran
            }
        }
    }

    WorkerPool* pool;
    pthread_t thread{};
    HandOverState state{Idle};
    // Written by the run loop while the thread waits, read by the thread while it runs the check.
    std::shared_ptr<WorkerJob> job;
};

WorkerPool::~WorkerPool() {
    for (const std::shared_ptr<Slot>& slot : idle_) {
        slot->quit();
    }
}

std::optional<WorkerHandle> WorkerPool::take(const std::shared_ptr<WorkerJob>& job) {
    std::shared_ptr<Slot> slot;
    if (!idle_.empty()) {
        slot = std::move(idle_.back());
        idle_.pop_back();
    } else {
        slot = std::make_shared<Slot>(*this);
        auto* start = new std::shared_ptr<Slot>(slot);
        if (start_worker_thread(&slot->thread, &Slot::main, start) != 0) {
            delete start;
            return std::nullopt;
        }
    }
    slot->hand(job);
    return WorkerHandle(std::move(slot), job_ended_by_failure(job), job_check_threads(job));
}

}  // namespace tarnwick::runner
