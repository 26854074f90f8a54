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
#include "exec/poll_wait.hpp"
#include "exec/worker_job.hpp"
#include "failure/overflow.hpp"

namespace tarnwick::runner {

namespace {
constexpr std::string_view SYSTEM_NAME = "reused worker";
}  // namespace

// One check's run on the pool: waited for until a thread is done with it, or given up.
struct WorkerPool::Job final : ReusedRun {
    enum State : std::uint32_t {
        Queued,     // waiting for a thread
        Running,    // a thread runs it
        Done,       // its thread is done with it
        Cancelled,  // given up before any thread took it: it never runs
        GivenUp,    // given up while it ran: its thread leaves when, if ever, the check returns
    };

    Job(WorkerPool& owner, std::shared_ptr<WorkerJob> job) : pool(&owner), work(std::move(job)) {}

    void wait() override {
        std::uint32_t now = state.load();
        while (now == Queued || now == Running) {
            now = state.await_change(now);
        }
    }
    void give_up() override { pool->give_up(*this); }

    WorkerPool* pool;
    std::shared_ptr<WorkerJob> work;
    HandOverState state{Queued};
    // The thread that took the job; written before the job is Running.
    Thread* runner = nullptr;
};

// The checks waiting for a thread, shared with the threads, which may outlive the pool when it
// gives them up.
struct WorkerPool::Queue {
    // Thread side: the next job, waiting for one; none once the pool closes.
    std::shared_ptr<Job> next() {
        for (;;) {
            const std::uint32_t seen = bell.count();
            if (closed.load(std::memory_order_acquire)) {
                return nullptr;
            }
            if (auto job = try_pop()) {
                return job;
            }
            idle.fetch_add(1, std::memory_order_relaxed);
            if (!poll_for([&] {
                    return waiting.load(std::memory_order_acquire) != 0 ||
                           closed.load(std::memory_order_acquire);
                })) {
                bell.wait(seen);
            }
            idle.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    std::shared_ptr<Job> try_pop() {
        if (waiting.load(std::memory_order_acquire) == 0) {
            return nullptr;
        }
        std::lock_guard guard(lock);
        if (jobs.empty()) {
            return nullptr;
        }
        std::shared_ptr<Job> job = std::move(jobs.front());
        jobs.pop_front();
        waiting.store(jobs.size(), std::memory_order_release);
        return job;
    }

    void push(const std::vector<std::shared_ptr<Job>>& added) {
        {
            std::lock_guard guard(lock);
            jobs.insert(jobs.end(), added.begin(), added.end());
            waiting.store(jobs.size(), std::memory_order_release);
        }
        bell.ring(static_cast<std::uint32_t>(added.size()));
    }

    void close() {
        closed.store(true, std::memory_order_release);
        bell.ring(UINT32_MAX);
    }

    std::mutex lock;
    std::deque<std::shared_ptr<Job>> jobs;
    // For looking without the lock: how many jobs wait, and how many threads wait for one.
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> idle{0};
    std::atomic<bool> closed{false};
    Doorbell bell;
};

// One thread of the pool.
struct WorkerPool::Thread {
    explicit Thread(std::shared_ptr<Queue> from) : queue(std::move(from)) {}

    static void* main(void* raw) {
        const std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(raw));
        delete static_cast<std::shared_ptr<Thread>*>(raw);
        // What debuggers and the system show for it; notices name each check it runs.
        set_current_thread_name(SYSTEM_NAME);
        register_current_thread();
        self->serve();
        unregister_current_thread();
        return nullptr;
    }

    void serve() {
        while (const std::shared_ptr<Job> job = queue->next()) {
            job->runner = this;
            if (!job->state.change(Job::Queued, Job::Running)) {
                continue;  // given up before it started
            }
            run_job_on_reused_thread(job->work);
            if (!job->state.change(Job::Running, Job::Done)) {
                return;  // given up while the check ran
            }
        }
    }

    pthread_t handle{};
    const std::shared_ptr<Queue> queue;
};

namespace {

WorkerHandle handle_of(const std::shared_ptr<WorkerPool::Job>& job);

}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), queue_(std::make_shared<Queue>()) {}

WorkerPool::~WorkerPool() {
    closing_ = true;
    // Checks started ahead that the run never got to: nothing may come of them now.
    for (const std::shared_ptr<Job>& job : ahead_) {
        (void)job->work->abandon();
        give_up(*job);
    }
    queue_->close();
    for (const std::shared_ptr<Thread>& thread : threads_) {
        pthread_join(thread->handle, nullptr);
    }
}

bool WorkerPool::queue(const std::vector<std::shared_ptr<Job>>& jobs) {
    if (!jobs.empty()) {
        queue_->push(jobs);
    }
    // A thread for each job no idle thread is there to take, as far as the count allows.
    std::size_t wanted = queue_->waiting.load(std::memory_order_acquire);
    const std::size_t idle = queue_->idle.load(std::memory_order_relaxed);
    wanted = wanted > idle ? wanted - idle : 0;
    for (; wanted > 0 && threads_.size() < max_threads_; --wanted) {
        auto thread = std::make_shared<Thread>(queue_);
        auto* start = new std::shared_ptr<Thread>(thread);
        if (start_worker_thread(&thread->handle, &Thread::main, start) != 0) {
            delete start;
            break;
        }
        threads_.push_back(std::move(thread));
    }
    if (!threads_.empty()) {
        return true;
    }
    for (const std::shared_ptr<Job>& job : jobs) {
        (void)job->state.change(Job::Queued, Job::Cancelled);
    }
    return false;
}

void WorkerPool::give_up(Job& job) {
    if (job.state.change(Job::Queued, Job::Cancelled) ||
        !job.state.change(Job::Running, Job::GivenUp)) {
        return;  // it never runs, or its thread was done with it after all
    }
    const auto lost = std::find_if(threads_.begin(), threads_.end(),
                                   [&](const auto& thread) { return thread.get() == job.runner; });
    if (lost != threads_.end()) {
        pthread_detach((*lost)->handle);
        threads_.erase(lost);
    }
    // Checks that wait for a thread get one in its place.
    if (!closing_ && queue_->waiting.load(std::memory_order_acquire) != 0) {
        (void)queue({});
    }
}

std::optional<WorkerHandle> WorkerPool::take(const std::shared_ptr<WorkerJob>& job) {
    auto run = std::make_shared<Job>(*this, job);
    if (!queue({run})) {
        return std::nullopt;
    }
    return handle_of(run);
}

std::optional<WorkerHandle> WorkerPool::take_started(CheckId id) {
    if (ahead_.empty() || ahead_.front()->work->check.id != id) {
        return std::nullopt;
    }
    std::shared_ptr<Job> run = std::move(ahead_.front());
    ahead_.pop_front();
    run->work->release_result();
    return handle_of(run);
}

void WorkerPool::start_ahead(const std::vector<std::shared_ptr<WorkerJob>>& jobs) {
    std::vector<std::shared_ptr<Job>> runs;
    runs.reserve(jobs.size());
    for (const std::shared_ptr<WorkerJob>& job : jobs) {
        job->hold_result_back();
        runs.push_back(std::make_shared<Job>(*this, job));
    }
    if (queue(runs)) {
        ahead_.insert(ahead_.end(), runs.begin(), runs.end());
    }
}

namespace {

WorkerHandle handle_of(const std::shared_ptr<WorkerPool::Job>& job) {
    const std::shared_ptr<WorkerJob>& work = job->work;
    return WorkerHandle(job, std::shared_ptr<std::atomic<bool>>(work, &work->ended_by_failure),
                        work);
}

}  // namespace

}  // namespace tarnwick::runner
