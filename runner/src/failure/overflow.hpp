#pragma once

namespace tarnwick::runner {

// Installs the stack-overflow handler for SIGSEGV and SIGBUS where their action is still the
// default, with an alternate signal stack for the calling thread.
void install_overflow_handler();
// Records the calling thread's name and guard range and gives it an alternate signal stack;
// every runner thread calls this when it starts, and forgets it when it ends.
void register_current_thread();
// Forgets the calling thread and takes its alternate signal stack back for other threads.
void unregister_current_thread();
// Forgets the calling thread but leaves its alternate signal stack in place for the rest of its
// life, sparing a thread about to end the call that disables it. Returns the stack (null when it
// had none), which whoever waits for the thread's end hands to release_signal_stack then; the
// stack of a thread nobody waits for is never used again.
void* unregister_current_thread_keeping_stack();
void release_signal_stack(void* mapping);
// Records the calling thread's new name, for a thread that runs one check after another.
void rename_current_thread_for_overflow();

}  // namespace tarnwick::runner
