#pragma once

#include <span>
#include <string>
#include <vector>

#include "tarnwick/runner/check.hpp"

namespace tarnwick::runner {

// The checks TARNWICK_CHECK registered, in ascending byte order of their names.
std::vector<const CheckDescriptor*> registered_checks();

// One error line for each name that more than one check carries, naming where each stands;
// none when every name is unique. A program whose names clash is refused before it runs, since
// selecting, reporting and discovering checks all go by name.
std::vector<std::string> duplicate_name_errors(std::span<const CheckDescriptor* const> table);

}  // namespace tarnwick::runner
