// Misuses of the scope and skip macros that the compiler sees: each, chosen by MISUSE, must stop
// the build with one error that names the macro and the remedy (CMakeLists.txt runs each).
#include "tarnwick/runner.hpp"

struct Opaque {};

TARNWICK_CHECK(misused) {
    [[maybe_unused]] const Opaque opaque;
#if MISUSE == 1
    TARNWICK_SCOPE();
#elif MISUSE == 2
    TARNWICK_SCOPE("cell ", opaque);
#elif MISUSE == 3
    TARNWICK_CAPTURE();
#elif MISUSE == 4
    TARNWICK_CAPTURE(opaque);
#elif MISUSE == 5
    TARNWICK_SKIP("no ", opaque);
#endif
}
