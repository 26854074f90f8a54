/*
 * Looks variables up in a fixed map or, without one, in the process environment; text() and
 * flag_on() build on raw().
 */
#include "base/environment.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace tarnwick::runner {

const char* Environment::raw(const char* name) const {
    if (fixed_ == nullptr) {
        return std::getenv(name);
    }
    const auto found = fixed_->find(std::string_view(name));
    return found == fixed_->end() ? nullptr : found->second.c_str();
}

std::optional<std::string> Environment::text(const char* name) const {
    const char* value = raw(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

bool Environment::flag_on(const char* name) const {
    // An absent or invalid value gives no text and so counts as off, while "00" or "false" is on.
    const auto value = text(name);
    return value && *value != "0";
}

}  // namespace tarnwick::runner
