#pragma once

#include <string>

namespace tarnwick::runner {

// Appends "\n  with: {text}" for each scope open on the calling thread, outermost first.
void append_open_scopes(std::string& message);

// The lines of the scopes that were open when `object` (the whole object a handler caught) was
// thrown on this thread, outermost first; empty for any other object. Forgets them.
std::string take_thrown_scopes(const void* object);
// Forgets the lines kept for the thread's latest throw.
void forget_thrown_scopes();

// Writes the lines of the scopes open as `object` is thrown on this thread; they close as it
// unwinds. The platform calls it for every throw of the program's own code that it reaches.
void note_throw(const void* object) noexcept;

}  // namespace tarnwick::runner
