#pragma once

// Checks that share a set-up and a tear-down, and resources shared by the whole process.
//
//   struct Landblock {
//       std::vector<Cell> cells{make_cells(9)};      // set-up: the constructor, then set_up()
//       void tear_down() { remove_scratch_files(); }  // tear-down: tear_down(), then the
//       destructor
//   };
//   TARNWICK_CHECK_F(Landblock, bakes_every_cell) {
//       TARNWICK_ASSERT_EQ(cells.size(), 9);           // the fixture's members, read directly
//   }
//
// The body is a member function of a class derived from the fixture. Each run of the check builds
// a fresh fixture on the check's own thread, calls `set_up()` when the fixture has one, runs the
// body, calls `tear_down()` when the fixture has one, and destroys the fixture. `tear_down()` runs
// however the body ended: passed, failed an assertion or expectations, skipped or threw. When
// construction or `set_up()` fails, neither the body nor `tear_down()` runs; the destructor runs
// whenever construction completed. A failure in set-up or tear-down fails the check with its own
// notice.

#include <cstddef>
#include <optional>
#include <type_traits>

#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

namespace detail {

// One resource of shared<T>(): null until first use, and again once the run has destroyed it.
// Only ever read and written atomically, by the compiler's own atomic operations: std::atomic
// would bring <atomic> to every program of checks, and not every C++ library has
// std::atomic_ref yet.
struct SharedSlot {
    void* object = nullptr;
};

using SharedMake = void* (*)();
using SharedDestroy = void (*)(void*);

// Builds the slot's object under the runner's lock unless another thread did, and keeps it until
// the run's report is written.
void* shared_object(SharedSlot& slot, SharedMake make, SharedDestroy destroy);

// Reaches the set-up, tear-down and body of a fixture check, which may be protected members.
struct FixtureAccess {
    template <class Check, class Fixture, class... Case>
    static void run_with(const Case&... value);

    template <class Check, class Fixture>
    static CheckOutcome run() {
        run_with<Check, Fixture>();
        return std::nullopt;
    }
};

// The body's parameter, for a case of TARNWICK_CHECK_F_CASES.
template <class Check, class Fixture, class... Case>
void FixtureAccess::run_with(const Case&... value) {
    static_assert(std::is_default_constructible_v<Fixture>,
                  "runner: the fixture of TARNWICK_CHECK_F must be default-constructible");
    if constexpr (std::is_default_constructible_v<Fixture>) {
        Check check;
        if constexpr (requires { check.set_up(); }) {
            check.set_up();
        }
        if constexpr (requires { check.tear_down(); }) {
            try {
                check.runner_body(value...);
            } catch (...) {
                // The body's failure stands unless tear-down fails too.
                check.tear_down();
                throw;
            }
            check.tear_down();
        } else {
            check.runner_body(value...);
        }
    }
}

}  // namespace detail

// One T for the whole process, built on first use by whichever check asks first (from any
// thread; the others wait for it) and destroyed after the run's report is written. In a program
// whose checks run in child processes, each child builds its own. A fixture is fresh for every
// run of a check; choose shared<T>() for what is too costly to build for each check and that no
// check changes (a parsed world file, a started server), since every check sees the others'
// changes.
template <class T>
T& shared() {
    static detail::SharedSlot slot;
    if (void* object = __atomic_load_n(&slot.object, __ATOMIC_ACQUIRE)) {
        return *static_cast<T*>(object);
    }
    return *static_cast<T*>(detail::shared_object(
        slot, [] { return static_cast<void*>(new T()); },
        [](void* object) { delete static_cast<T*>(object); }));
}

}  // namespace tarnwick::runner

// clang-format off
#define TARNWICK_CHECK_F \
    static constexpr ::tarnwick::runner::detail::CheckPlace<TARNWICK_HERE_LINE, TARNWICK_HERE_COLUMN, \
        sizeof "TARNWICK_CHECK_F(" - 1> TARNWICK_DETAIL_CHECK_F
// clang-format on
// The name's columns count from the macro, past the fixture and ", ".
#define TARNWICK_DETAIL_CHECK_F(Fixture, name, ...)                                                \
    name##_runner_place{};                                                                         \
    struct name##_runner_fixture final : Fixture {                                                 \
        void runner_body();                                                                        \
        friend struct ::tarnwick::runner::detail::FixtureAccess;                                   \
    };                                                                                             \
    TARNWICK_DETAIL_CHECK_NAME(name)                                                               \
    static constexpr ::tarnwick::runner::CheckDescriptor name##_runner_row =                       \
        ::tarnwick::runner::detail::registered_row(                                                \
            name##_runner_name.view(), sizeof #name - 1, TARNWICK_HERE_FILE,                       \
            ::tarnwick::runner::detail::NamePlace{decltype(name##_runner_place)::LINE,             \
                                                  decltype(name##_runner_place)::COLUMN +          \
                                                      decltype(name##_runner_place)::NAME_OFFSET + \
                                                      sizeof #Fixture ", " - 1},                   \
            ::tarnwick::runner::detail::FixtureAccess::run<name##_runner_fixture, Fixture>         \
                __VA_OPT__(, ) __VA_ARGS__);                                                       \
    [[maybe_unused]] static const ::tarnwick::runner::detail::CheckRegistration                    \
        name##_runner_registration{name##_runner_row};                                             \
    void name##_runner_fixture::runner_body()
