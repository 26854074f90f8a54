#include "tarnwick/runner/build_settings.hpp"

namespace tarnwick::runner {

// Weak, so that the definition tarnwick_runner_settings() generates into a program takes its
// place at link time; every program without one runs with the defaults.
[[gnu::weak]] extern const BuildSettings program_build_settings{};

}  // namespace tarnwick::runner
