// The floor for a runner that starts one thread per check: create, name and join 10,000
// threads (or as many as the second argument says), keeping at most N of them alive at once (N
// from the first argument, default 1). Each
// thread names itself and reports its end, as a check's worker does; with N above one, the next
// thread starts as soon as any running one has ended.
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Finished {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned> slots;
};

struct Job {
    Finished* finished;
    unsigned slot;
    unsigned index;
};

void* thread_main(void* raw) {
    const Job job = *static_cast<Job*>(raw);
    char name[16];
    std::snprintf(name, sizeof name, "churn_%05u", job.index);
    pthread_setname_np(pthread_self(), name);
    {
        const std::lock_guard<std::mutex> guard(job.finished->lock);
        job.finished->slots.push_back(job.slot);
    }
    job.finished->changed.notify_one();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned width = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
    const unsigned count =
        argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 10'000;
    if (width == 0) {
        std::fprintf(stderr, "usage: floor_thread_churn [threads at once, at least 1] [threads]\n");
        return 2;
    }
    Finished finished;
    std::vector<pthread_t> threads(width);
    std::vector<Job> jobs(width);
    unsigned started = 0;
    unsigned running = 0;
    auto start = [&](unsigned slot) {
        jobs[slot] = Job{&finished, slot, started++};
        if (pthread_create(&threads[slot], nullptr, thread_main, &jobs[slot]) != 0) {
            std::perror("pthread_create");
            std::exit(1);
        }
        ++running;
    };
    for (unsigned slot = 0; slot < width && started < count; ++slot) {
        start(slot);
    }
    while (running > 0) {
        unsigned slot;
        {
            std::unique_lock<std::mutex> guard(finished.lock);
            finished.changed.wait(guard, [&] { return !finished.slots.empty(); });
            slot = finished.slots.back();
            finished.slots.pop_back();
        }
        pthread_join(threads[slot], nullptr);
        --running;
        if (started < count) {
            start(slot);
        }
    }
    std::printf("%u threads, at most %u at once\n", count, width);
    return 0;
}
