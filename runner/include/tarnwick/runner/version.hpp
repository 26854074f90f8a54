#pragma once

// The runner's release. TARNWICK_RUNNER_VERSION orders releases in one number, for #if:
// major * 10000 + minor * 100 + patch. The installed package's version file carries the same
// release, so that find_package(tarnwick_runner 2.0 CONFIG) refuses an older or another major one.

#define TARNWICK_RUNNER_VERSION_MAJOR 2
#define TARNWICK_RUNNER_VERSION_MINOR 0
#define TARNWICK_RUNNER_VERSION_PATCH 0
#define TARNWICK_RUNNER_VERSION                                                    \
    (TARNWICK_RUNNER_VERSION_MAJOR * 10000 + TARNWICK_RUNNER_VERSION_MINOR * 100 + \
     TARNWICK_RUNNER_VERSION_PATCH)
