#include "base/thread_identity.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace runner {

namespace {
thread_local std::string t_name;
thread_local bool t_named = false;
}  // namespace

void set_current_thread_name(std::string_view name) {
    t_name.assign(name);
    t_named = true;
    // The kernel keeps at most 15 bytes; debuggers see the cut name, notices the full one.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

void mark_current_thread_as_main() {
    t_name = "main";
    t_named = true;
}

std::string_view current_thread_name() {
    if (t_named) {
        return t_name;
    }
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        return "main";
    }
    return "<unnamed>";
}

pid_t current_thread_id() {
    // A thread's id never changes, and a check's thread asks for it when it starts and when it
    // ends: asked once, it is kept. Plain thread-local storage of the program itself, so the
    // overflow handler may read it too. The runner never forks, so no copy outlives its thread.
    thread_local pid_t t_id = 0;
    if (t_id == 0) {
        t_id = static_cast<pid_t>(syscall(SYS_gettid));
    }
    return t_id;
}

}  // namespace runner
