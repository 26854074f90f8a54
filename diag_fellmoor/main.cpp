#include "check_table.hpp"
#include "runner/run.hpp"

int main() {
    runner::run_check_table(CHECK_TABLE);
}
