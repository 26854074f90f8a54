#pragma once

#include <optional>
#include <string_view>

#include "model/check_table.hpp"

namespace tarnwick::runner {

// The child's side of child-process mode: runs the check TEST_INVOKE names and ends the process
// with CHILD_PASSED_STATUS when it passed, by abort() when it failed (exec/child_process.hpp). A
// name that is no check of the table is an error line on standard error and the status of a
// failed program. `notice_fd` is the descriptor the parent gave it for copies of its failure
// notices.
[[noreturn]] void run_invoked_check(std::string_view name, CheckTable table,
                                    std::optional<int> notice_fd);

}  // namespace tarnwick::runner
