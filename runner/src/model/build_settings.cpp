#include "runner/build_settings.hpp"

namespace runner {

// Weak, so that the definition tarnwick_runner_settings() generates into a program takes its
// place at link time; every program without one runs with the defaults.
[[gnu::weak]] extern const BuildSettings program_build_settings{};

}  // namespace runner
