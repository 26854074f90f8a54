#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwick::runner {

// Drives a benchmark row's routine. Measuring, it times batches of iterations and keeps the
// time per iteration of each batch; run as a plain check, it calls the routine once.
class Bencher {
  public:
    enum class Mode { Measure, Once };

    explicit Bencher(Mode mode = Mode::Measure) : mode_(mode) {}

    template <class Routine>
    void iter(Routine&& routine) {
        if (mode_ == Mode::Once) {
            call(routine);
            return;
        }
        // Batches of about a millisecond keep the clock's own cost out of the figures.
        std::uint64_t batch = 1;
        while (time_batch(routine, batch) < std::chrono::milliseconds(1) && batch < MAX_BATCH) {
            batch *= 2;
        }
        std::vector<double> per_iteration;
        per_iteration.reserve(SAMPLES);
        for (int i = 0; i < SAMPLES; ++i) {
            const auto elapsed = time_batch(routine, batch);
            per_iteration.push_back(static_cast<double>(elapsed.count()) /
                                    static_cast<double>(batch));
        }
        summarize(per_iteration);
    }

    // Bytes one iteration processes, for a throughput figure.
    void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

    // Whether a routine was measured; the figures below are nanoseconds per iteration.
    bool measured() const { return measured_; }
    double median_ns() const { return median_ns_; }
    double spread_ns() const { return spread_ns_; }  // slowest batch minus fastest
    std::optional<double> mib_per_second() const;

  private:
    static constexpr int SAMPLES = 50;
    static constexpr std::uint64_t MAX_BATCH = std::uint64_t{1} << 30;

    template <class Routine>
    static void call(Routine& routine) {
        if constexpr (std::is_void_v<decltype(routine())>) {
            routine();
        } else {
            auto result = routine();
            keep(&result);
        }
    }

    template <class Routine>
    static std::chrono::nanoseconds time_batch(Routine& routine, std::uint64_t batch) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < batch; ++i) {
            call(routine);
        }
        return std::chrono::steady_clock::now() - start;
    }

    // Makes the optimizer assume the value is read, so the routine's work is not dropped.
    static void keep(const void* value) { asm volatile("" : : "g"(value) : "memory"); }

    void summarize(std::vector<double>& per_iteration);

    Mode mode_;
    bool measured_ = false;
    double median_ns_ = 0;
    double spread_ns_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace tarnwick::runner
