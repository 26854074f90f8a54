#include "exec/thread_start.hpp"

#include <utility>

#include "base/capture.hpp"
#include "failure/catch.hpp"
#include "failure/unwind.hpp"
#include "platform/platform.hpp"

namespace tarnwick::runner {

namespace {

// What a started thread takes on for its whole life, given back also when it ends early
// (pthread_exit, cancellation).
class StartedThreadLife {
  public:
    explicit StartedThreadLife(ThreadInheritance inherited) {
        platform::register_current_thread();
        adopt_inheritance(std::move(inherited));
    }
    StartedThreadLife(const StartedThreadLife&) = delete;
    StartedThreadLife& operator=(const StartedThreadLife&) = delete;
    ~StartedThreadLife() {
        // A failure that the body's own code kept (std::async hands it to the future) is no
        // longer this thread's to handle.
        failure_caught();
        release_inheritance();
        platform::unregister_current_thread();
    }
};

}  // namespace

void run_followed_thread(ThreadInheritance inherited, void (*body)(void*), void* context) {
    const CheckThreadsRef check = inherited.check;
    const StartedThreadLife life(std::move(inherited));
    // A failure ends this thread and fails the check it works for. A raised failure has written
    // its notice already; any other exception gets the one it would get escaping the check.
    if (check == nullptr) {
        (void)call_catching(body, context);
        return;
    }
    const SourceLocation row = check->row();
    if (auto failure = call_catching(body, context, &row)) {
        check->note_thread_failure(std::move(*failure));
    }
}

}  // namespace tarnwick::runner
