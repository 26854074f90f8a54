#include "exec/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/thread_identity.hpp"
#include "exec/check_run.hpp"
#include "exec/poll_wait.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {
constexpr std::string_view SYSTEM_NAME = "reused worker";
}  // namespace

// One check's run on the pool: waited for until a thread is done with it, or given up.
struct WorkerPool::QueuedRun final : RunningWorker {
    enum State : std::uint32_t {
        Queued,     // waiting for a thread
        Running,    // a thread runs it
        Done,       // its thread is done with it
        Cancelled,  // given up before any thread took it: it never runs
        GivenUp,    // given up while it ran: its thread leaves when, if ever, the check returns
    };

    QueuedRun(WorkerPool& owner, std::shared_ptr<CheckRun> job)
        : pool(&owner), work(std::move(job)) {}

    bool wait() override {
        std::uint32_t now = state.load();
        while (now == Queued || now == Running) {
            now = state.await_change(now);
        }
        return work->ended_by_failure.load();
    }
    void give_up() override { pool->give_up(*this); }

    WorkerPool* pool;
    std::shared_ptr<CheckRun> work;
    HandOverState state{Queued};
    // The thread that took the job; written before the job is Running.
    Thread* runner = nullptr;
};

// The checks waiting for a thread, shared with the threads, which may outlive the pool when it
// gives them up.
//
// Threads are woken, or started, one at a time, only while no thread already looks for work,
// and only while the threads there are behind the run loop: a thread that takes a check the loop
// already waits for, and leaves others waiting, brings in the next. Checks that do real work
// bring in every thread within a few hand-overs; checks that end at once stay with the threads
// already awake, which keep ahead of the loop, since each wake-up, each thread started and each
// thread more that takes checks costs the loop more than such a check itself (a hand-over from
// another core, a stack to map).
struct WorkerPool::Queue {
    // Thread side: the next job, waiting for one; none once the pool closes. `more` brings in
    // another thread.
    template <class More>
    std::shared_ptr<QueuedRun> next(More&& more) {
        for (;;) {
            const std::uint32_t seen = bell.count();
            if (closed.load(std::memory_order_acquire)) {
                return nullptr;
            }
            if (auto job = try_pop()) {
                if (job->work->result_awaited() && waiting.load(std::memory_order_seq_cst) != 0) {
                    more();
                }
                return job;
            }
            looking.fetch_add(1, std::memory_order_seq_cst);
            const bool found = poll_for([&] {
                return waiting.load(std::memory_order_acquire) != 0 ||
                       closed.load(std::memory_order_acquire);
            });
            looking.fetch_sub(1, std::memory_order_seq_cst);
            if (!found) {
                bell.wait(seen);
                // Woken, or the jobs came before the sleep: either way the thread brought in
                // has arrived, and another may be.
                bringing_in.store(false, std::memory_order_seq_cst);
            }
        }
    }

    std::shared_ptr<QueuedRun> try_pop() {
        if (waiting.load(std::memory_order_acquire) == 0) {
            return nullptr;
        }
        std::lock_guard guard(lock);
        if (jobs.empty()) {
            return nullptr;
        }
        std::shared_ptr<QueuedRun> job = std::move(jobs.front());
        jobs.pop_front();
        waiting.store(jobs.size(), std::memory_order_seq_cst);
        return job;
    }

    void push(const std::vector<std::shared_ptr<QueuedRun>>& added) {
        std::lock_guard guard(lock);
        jobs.insert(jobs.end(), added.begin(), added.end());
        waiting.store(jobs.size(), std::memory_order_seq_cst);
    }

    // Whether a thread should be brought in for the jobs that wait: none looks for work and none
    // is on its way. A thread about to sleep sees the jobs in any case, so only one that already
    // sleeps can miss them. True hands the caller the one bringing in: it wakes a sleeper or
    // starts a thread, or calls arrived() when it does neither.
    bool should_bring_in() {
        bell.announce();
        return looking.load(std::memory_order_seq_cst) == 0 &&
               !bringing_in.exchange(true, std::memory_order_seq_cst);
    }
    void arrived() { bringing_in.store(false, std::memory_order_seq_cst); }

    void close() {
        closed.store(true, std::memory_order_release);
        bell.announce();
        bell.wake_all();
    }

    std::mutex lock;
    std::deque<std::shared_ptr<QueuedRun>> jobs;
    // For looking without the lock: how many jobs wait, how many threads poll for one, and
    // whether a thread is being woken or started for them.
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::uint32_t> looking{0};
    std::atomic<bool> bringing_in{false};
    std::atomic<bool> closed{false};
    Doorbell bell;
};

// One thread of the pool.
struct WorkerPool::Thread {
    Thread(WorkerPool& owner, std::shared_ptr<Queue> from) : pool(&owner), queue(std::move(from)) {}

    static void* main(void* raw) {
        const std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(raw));
        delete static_cast<std::shared_ptr<Thread>*>(raw);
        // What debuggers and the system show for it; notices name each check it runs.
        set_current_thread_name(SYSTEM_NAME);
        platform::register_current_thread();
        self->queue->arrived();
        self->serve();
        platform::unregister_current_thread();
        return nullptr;
    }

    void serve() {
        // The pool is there while this thread is one of its threads, which it is until it runs
        // a check that is given up.
        while (const std::shared_ptr<QueuedRun> job =
                   queue->next([this] { pool->bring_in(true); })) {
            job->runner = this;
            if (!job->state.change(QueuedRun::Queued, QueuedRun::Running)) {
                continue;  // given up before it started
            }
            run_job_on_reused_thread(job->work);
            if (!job->state.change(QueuedRun::Running, QueuedRun::Done)) {
                return;  // given up while the check ran
            }
        }
    }

    pthread_t handle{};
    WorkerPool* const pool;
    const std::shared_ptr<Queue> queue;
};

namespace {

WorkerHandle handle_of(const std::shared_ptr<WorkerPool::QueuedRun>& job);

}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), queue_(std::make_shared<Queue>()) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(threads_lock_);
        closing_ = true;
    }
    // Checks started ahead that the run never got to: nothing may come of them now.
    for (const std::shared_ptr<QueuedRun>& job : ahead_) {
        (void)job->work->abandon();
        give_up(*job);
    }
    queue_->close();
    // No thread is started once the pool closes, and a thread given up leaves the list under its
    // lock, so the list is final here.
    std::vector<std::shared_ptr<Thread>> threads;
    {
        std::lock_guard guard(threads_lock_);
        threads = threads_;
    }
    for (const std::shared_ptr<Thread>& thread : threads) {
        pthread_join(thread->handle, nullptr);
    }
}

bool WorkerPool::start_thread() {
    std::lock_guard guard(threads_lock_);
    if (closing_ || threads_.size() >= max_threads_) {
        return false;
    }
    auto thread = std::make_shared<Thread>(*this, queue_);
    auto* start = new std::shared_ptr<Thread>(thread);
    if (start_worker_thread(&thread->handle, &Thread::main, start) != 0) {
        delete start;
        return false;
    }
    threads_.push_back(std::move(thread));
    return true;
}

void WorkerPool::bring_in(bool may_start) {
    if (!queue_->should_bring_in()) {
        return;
    }
    if (!queue_->bell.wake_one() && !(may_start && start_thread())) {
        queue_->arrived();
    }
}

bool WorkerPool::queue(const std::vector<std::shared_ptr<QueuedRun>>& jobs, bool awaited) {
    queue_->push(jobs);
    bool any;
    {
        std::lock_guard guard(threads_lock_);
        any = !threads_.empty();
    }
    if (any) {
        // Checks started ahead wake a thread that sleeps, but start none: the threads there
        // keep ahead of the loop, or the loop, getting to a check no thread took, brings one in.
        bring_in(awaited);
        return true;
    }
    if (queue_->should_bring_in()) {
        if (start_thread()) {
            return true;
        }
        queue_->arrived();
    }
    for (const std::shared_ptr<QueuedRun>& job : jobs) {
        (void)job->state.change(QueuedRun::Queued, QueuedRun::Cancelled);
    }
    return false;
}

void WorkerPool::give_up(QueuedRun& job) {
    if (job.state.change(QueuedRun::Queued, QueuedRun::Cancelled) ||
        !job.state.change(QueuedRun::Running, QueuedRun::GivenUp)) {
        return;  // it never runs, or its thread was done with it after all
    }
    {
        std::lock_guard guard(threads_lock_);
        const auto lost = std::find_if(threads_.begin(), threads_.end(), [&](const auto& thread) {
            return thread.get() == job.runner;
        });
        if (lost != threads_.end()) {
            pthread_detach((*lost)->handle);
            threads_.erase(lost);
        }
        if (closing_) {
            return;
        }
    }
    // Checks that wait for a thread get one in its place.
    if (queue_->waiting.load(std::memory_order_acquire) != 0) {
        (void)start_thread();
    }
}

std::optional<WorkerHandle> WorkerPool::take(const std::shared_ptr<CheckRun>& job) {
    auto run = std::make_shared<QueuedRun>(*this, job);
    if (!queue({run}, /*awaited=*/true)) {
        return std::nullopt;
    }
    return handle_of(run);
}

std::optional<WorkerHandle> WorkerPool::take_started(CheckId id) {
    if (ahead_.empty() || ahead_.front()->work->check.id != id) {
        return std::nullopt;
    }
    std::shared_ptr<QueuedRun> run = std::move(ahead_.front());
    ahead_.pop_front();
    run->work->release_result();
    // The loop has caught up with the threads there: one more to help.
    if (run->state.load() == QueuedRun::Queued) {
        bring_in(true);
    }
    return handle_of(run);
}

void WorkerPool::start_ahead(const std::vector<std::shared_ptr<CheckRun>>& jobs) {
    std::vector<std::shared_ptr<QueuedRun>> runs;
    runs.reserve(jobs.size());
    for (const std::shared_ptr<CheckRun>& job : jobs) {
        job->hold_result_back();
        runs.push_back(std::make_shared<QueuedRun>(*this, job));
    }
    if (queue(runs, /*awaited=*/false)) {
        ahead_.insert(ahead_.end(), runs.begin(), runs.end());
    }
}

namespace {

WorkerHandle handle_of(const std::shared_ptr<WorkerPool::QueuedRun>& job) {
    return WorkerHandle(job, job->work);
}

}  // namespace

}  // namespace tarnwick::runner
