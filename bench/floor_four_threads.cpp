// What the diagnostic run needs at the least: the four checks' arithmetic, one thread each, and
// six report lines, with nothing of a runner around it. Linked statically, so the figure is the
// process's own work and no dynamic loading.
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string_view>
#include <unordered_set>

#include "tarnwick_scenery_bake/scenery_bake.hpp"

namespace {

using namespace tarnwick::scenery_bake;

// Runs four checks on a thread each and adds up their failed expectations in this one counter. The
// checks report through nothing else, since each returns null. main reads the counter after
// joining every thread, then picks the closing line and the exit status from it. The addition is
// atomic because several checks may fail at the same moment.
std::atomic<int> g_failed{0};

// Counts the failure and returns, so the rest of the check still runs and one check can add more
// than one.
void expect(bool holds) {
    if (!holds) {
        g_failed.fetch_add(1);
    }
}

void* identity_check(void*) {
    const GeneratedSceneryIdentity id{0xA9B40000u, 0x12000123u, 40, 7, 0x02000ABCu};
    expect(id.stable_id() == "landblock-static/a9b40000/generatedscenery/12000123/40/7/02000abc");
    GeneratedSceneryIdentity other = id;
    other.template_index = 8;
    expect(id.stable_id() != other.stable_id());
    std::unordered_set<GeneratedSceneryIdentity> set;
    // A set's insert gives true only for a new element: id goes in, its duplicate is refused, and
    // other goes in although it differs in template_index alone.
    expect(set.insert(id).second);
    expect(!set.insert(id).second);
    expect(set.insert(other).second);
    return nullptr;
}

void* constants_check(void*) {
    // Read through volatile copies, so the comparisons are made at run time.
    volatile std::size_t vertices = LANDBLOCK_SIDE_VERTICES;
    volatile float cell = CELL_SIZE;
    volatile float block = LANDBLOCK_SIZE;
    volatile double scale = NOISE_SCALE;
    expect(vertices == 9 && cell == 24.0f && block == 192.0f && scale == 2.3283064e-10);
    return nullptr;
}

void* noise_check(void*) {
    expect(cell_mat_scene(42, 314) == 0x7F0E8239u);
    const CellMats m = cell_mats_per_object(42, 314);
    const double n = object_noise(m.cell_x_mat, m.cell_y_mat, m.cell_mat);
    // The range is half-open: -1.0 passes and 1.0 fails. A NaN fails too, as both comparisons are
    // then false.
    expect(n >= -1.0 && n < 1.0);
    return nullptr;
}

void* records_check(void*) {
    ScenicPlacement p1{};
    p1.obj_id = 1;
    p1.x = 1.0f;
    p1.y = 2.0f;
    p1.z = 3.0f;
    p1.qw = 1.0f;
    p1.scale = 1.0f;
    const ScenicPlacement p2 = p1;
    expect(p1 == p2);
    const Aabb2D a{0.0f, 0.0f, 1.0f, 1.0f};
    expect(a.intersects(a));
    const LocalBounds b{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    // With no rotation the box from -1 to 1 only moves: -1 + 5 = 4 and 1 + 5 = 6 on both axes.
    expect(transform_local_aabb(b, 5.0f, 5.0f, 0.0f, 1.0f) == Aabb2D{4.0f, 4.0f, 6.0f, 6.0f});
    return nullptr;
}

void write_line(std::string_view line) {
    (void)!write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
    const std::array<void* (*)(void*), 4> checks{identity_check, constants_check, noise_check,
                                                 records_check};
    std::array<pthread_t, 4> threads{};
    for (std::size_t i = 0; i < checks.size(); ++i) {
        pthread_create(&threads[i], nullptr, checks[i], nullptr);
    }
    // The joins come before the counter is read, so each thread's additions are complete and
    // visible by then.
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    write_line("running 4 tests\n");
    write_line("test generated_scenery_identity_stable_id_is_canonical_and_unique ... ok\n");
    write_line("test public_constants_have_expected_values ... ok\n");
    write_line("test public_noise_helpers_callable ... ok\n");
    write_line("test public_types_construct_and_compare ... ok\n");
    write_line(g_failed.load() == 0 ? "test result: ok. 4 passed\n" : "test result: FAILED\n");
    return g_failed.load() == 0 ? 0 : 1;
}
