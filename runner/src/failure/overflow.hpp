#pragma once

namespace runner {

// Installs the stack-overflow handler for SIGSEGV and SIGBUS where their action is still the
// default, with an alternate signal stack for the calling thread.
void install_overflow_handler();
// Records the calling thread's name, id and guard range and gives it an alternate signal stack;
// every runner thread calls this when it starts, and forgets it when it ends.
void register_current_thread();
void unregister_current_thread();

}  // namespace runner
