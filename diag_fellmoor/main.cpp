/*
 * Hands the fixed table of checks to the runner.
 */
#include "check_table.hpp"
#include "tarnwick/runner/run.hpp"

int main() {
    tarnwick::runner::run_check_table(CHECK_TABLE);
}
