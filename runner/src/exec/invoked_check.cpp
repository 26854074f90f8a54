#include "exec/invoked_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/byte_sink.hpp"
#include "base/environment.hpp"
#include "base/here.hpp"
#include "base/io_error.hpp"
#include "base/shared_resources.hpp"
#include "exec/channel.hpp"
#include "exec/child_process.hpp"
#include "exec/start_check.hpp"
#include "failure/crash.hpp"
#include "failure/exit_status.hpp"
#include "failure/notice.hpp"

namespace tarnwick::runner {

void run_invoked_check(std::string_view name, CheckTable table, std::optional<int> notice_fd) {
    const CheckDescriptor* row = nullptr;
    for (const CheckDescriptor* candidate : table) {
        if (candidate->name == name) {
            row = candidate;
            break;
        }
    }
    if (row == nullptr) {
        write_stderr("error: " +
                     refused_value(env::TEST_INVOKE, name,
                                   "expected the name of a check of this "
                                   "program",
                                   here())
                         .message +
                     "\n");
        _exit(EXIT_FAILED);
    }
    // The parent names the check and the signal that ended its child.
    leave_crash_lines_to_parent();
    // The parent shows the check's last notice apart from its standard error. Programs the check
    // starts do not get the descriptor.
    if (notice_fd && fcntl(*notice_fd, F_SETFD, FD_CLOEXEC) == 0) {
        copy_notices_to(*notice_fd);
    }

    RunSettings settings;
    // The check writes straight to the child's descriptors, which the parent collects: nothing
    // is lost when the child aborts.
    settings.capture_disabled = true;
    if (!row->case_text.empty()) {
        // Leads what the parent shows of a failing case.
        (void)write_all(STDOUT_FILENO, "case: " + std::string(row->case_text) + "\n");
    }
    SelectedCheck check{0, *row};
    check.descriptor.ignore = false;
    // Here the check may end the process as it must: it runs on a thread, not in another child.
    check.descriptor.expected_death = {};
    const auto channel = std::make_shared<ResultChannel>();
    std::optional<WorkerHandle> worker = start_check(settings, false, std::move(check), channel);
    CompletedCheck completed = channel->receive();
    finish_worker(worker, completed);
    // The child's own shared resources go with its one check.
    destroy_shared_resources();

    std::fflush(nullptr);
    if (completed.result.kind == CheckResult::Passed) {
        // Ends here, past every exit handler: the status is the whole message to the parent.
        _exit(CHILD_PASSED_STATUS);
    }
    if (completed.result.kind == CheckResult::Ignored) {
        std::string note(SKIP_NOTE);
        note += completed.result.skip_reason.value_or("");
        note += '\n';
        write_stderr(note);
        _exit(CHILD_SKIPPED_STATUS);
    }
    if (completed.result.kind == CheckResult::FailedWithMessage) {
        write_stderr("note: " + completed.result.message + "\n");
    }
    std::abort();
}

}  // namespace tarnwick::runner
