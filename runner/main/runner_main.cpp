// The `main` of a program whose checks are declared with RUNNER_CHECK.
#include "runner/run.hpp"

int main() {
    runner::run_registered_checks();
}
