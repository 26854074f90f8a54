// The demangler of the Itanium C++ ABI, which both GCC's and LLVM's C++ runtimes provide.
#include <cxxabi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace tarnwick::runner::platform {

std::optional<std::string> demangle(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::optional<std::string> name;
    if (demangled != nullptr && status == 0) {
        name.emplace(demangled);
    }
    std::free(demangled);
    return name;
}

}  // namespace tarnwick::runner::platform
