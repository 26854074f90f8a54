#pragma once

#include <string>

namespace tarnwick::runner {

// Appends "\n  with: {text}" for each scope open on the calling thread, outermost first.
void append_open_scopes(std::string& message);

// Called in a handler: the lines of the scopes that were open when the exception it handles was
// thrown on this thread, outermost first; empty for any other exception. Forgets them.
std::string take_thrown_scopes();
// Forgets the lines kept for the thread's latest throw.
void forget_thrown_scopes();

}  // namespace tarnwick::runner
