#pragma once

#include <string>

namespace tarnwick::runner {

// Appends "\n  with: {text}" for each scope open on the calling thread, outermost first.
void append_open_scopes(std::string& message);

// The lines of the scopes that the exception now caught left on its way out, outermost first;
// empty when it left none. Forgets them either way.
std::string take_left_scopes();

}  // namespace tarnwick::runner
