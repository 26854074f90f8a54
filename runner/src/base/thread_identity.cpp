#include "base/thread_identity.hpp"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick::runner {

namespace {
// Plain values, so that a thread's first use of them registers no destructor and allocates
// nothing, and the overflow handler may read them.
constinit thread_local std::string_view t_name;
constinit thread_local bool t_named = false;
constinit thread_local pid_t t_id = 0;
}  // namespace

void set_current_thread_name(std::string_view name) {
    t_name = name;
    t_named = true;
    // The kernel keeps at most 15 bytes; debuggers see the cut name, notices the full one.
    char cut[16] = {};
    std::copy_n(name.data(), std::min<std::size_t>(name.size(), sizeof cut - 1), cut);
    prctl(PR_SET_NAME, cut);
}

std::string_view own_thread_name() {
    return t_named ? t_name : std::string_view();
}

void set_current_thread_notice_name(std::string_view name) {
    t_name = name;
    t_named = true;
}

void mark_current_thread_as_main() {
    t_name = "main";
    t_named = true;
}

std::string_view current_thread_name() {
    if (t_named) {
        return t_name;
    }
    if (current_thread_id() == getpid()) {
        return "main";
    }
    return "<unnamed>";
}

pid_t current_thread_id() {
    // Asked of the kernel only when something shows it (a notice, an overflow), then kept: a
    // thread's id never changes, and the runner forks only to exec at once, so no copy outlives
    // its thread.
    if (t_id == 0) {
        t_id = static_cast<pid_t>(syscall(SYS_gettid));
    }
    return t_id;
}

}  // namespace tarnwick::runner
