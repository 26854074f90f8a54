// The scenery core's functions, per call. Inputs walk over many cells so that no result can be
// folded at compile time or served from one cached value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace {

using namespace tarnwick::scenery_bake;

void cell_mat_scene_bench(benchmark::State& state) {
    std::uint32_t x = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cell_mat_scene(x, 314));
        ++x;
    }
}
BENCHMARK(cell_mat_scene_bench);

void cell_mats_per_object_bench(benchmark::State& state) {
    std::uint32_t x = 42;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cell_mats_per_object(x, 314));
        ++x;
    }
}
BENCHMARK(cell_mats_per_object_bench);

void object_noise_bench(benchmark::State& state) {
    std::uint32_t x = 661431038;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object_noise(x, 2564179862u, 3337405427u));
        ++x;
    }
}
BENCHMARK(object_noise_bench);

// The rotation decides how much work sincosf does: none turned, a quarter turn, and a large
// angle that needs the slow argument reduction.
void transform_local_aabb_bench(benchmark::State& state) {
    const float rotation = static_cast<float>(state.range(0)) / 1000.0f;
    const LocalBounds bounds{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    float tx = 5.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform_local_aabb(bounds, tx, 5.0f, rotation, 1.0f));
        tx += 1.0f;
    }
}
BENCHMARK(transform_local_aabb_bench)->Arg(0)->Arg(785)->Arg(1'000'000);

// Shortest and longest texts the identity has.
void stable_id_bench(benchmark::State& state) {
    GeneratedSceneryIdentity id;
    if (state.range(0) != 0) {
        id = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(id.stable_id());
    }
}
BENCHMARK(stable_id_bench)->Arg(0)->Arg(1);

}  // namespace
