#pragma once

namespace tarnwick::runner {

// Destroys what shared<T>() built, the last built first, once no check can reach it any more
// (after the run's report, or a child's one check). A later shared<T>() builds a new one.
void destroy_shared_resources();

}  // namespace tarnwick::runner
