#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::runner {

// The short form of a demangled C++ name: the qualified name with its template arguments, but
// without the return type, parameter lists, qualifiers and clone suffixes that only tell
// overloads and compiler copies apart.
std::string short_function_name(std::string_view name);

}  // namespace tarnwick::runner
