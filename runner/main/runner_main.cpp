// The `main` of a program whose checks are declared with TARNWICK_CHECK.
#include "tarnwick/runner/run.hpp"

int main() {
    tarnwick::runner::run_registered_checks();
}
