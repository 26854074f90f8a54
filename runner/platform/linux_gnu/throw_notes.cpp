#include <typeinfo>

#include "failure/scope_lines.hpp"

// The link renames every throw of the program's own code to this (CMakeLists.txt beside it), so
// that an exception thrown while scopes are open carries their lines to the check's boundary.
// Throws inside shared libraries are out of the link's reach.
extern "C" [[noreturn]] void real_cxa_throw(void* object, std::type_info* type,
                                            void (*destroy)(void*)) asm("__real___cxa_throw");
extern "C" [[noreturn]] void wrap_cxa_throw(void* object, std::type_info* type,
                                            void (*destroy)(void*)) asm("__wrap___cxa_throw");

void wrap_cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    tarnwick::runner::note_throw(object);
    real_cxa_throw(object, type, destroy);
}
