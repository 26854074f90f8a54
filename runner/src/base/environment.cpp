/*
 * Reads variables from the process environment or, when `fixed_` is set, from a fixed map. Single
 * lookups all pass through `raw`, which picks the source; `text` adds the UTF-8 check, and the two
 * switch readers interpret what `text` returns. `entries_except` walks the same source to list
 * whole entries.
 */
#include "base/environment.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/text.hpp"
#include "tarnwick/runner/render.hpp"

extern char** environ;

namespace tarnwick::runner {

// The pointer leads into the environment or the map, so it holds only while that entry is
// unchanged.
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
    const auto value = text(name);
    // An empty value is on here, whereas `own_switch` takes it as off.
    return value && *value != "0";
}

namespace {

// `lower` must already be in lower case. Only ASCII letters are folded, so the locale has no
// influence.
bool same_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

VariableResult<std::optional<bool>> Environment::own_switch(const char* name,
                                                            SourceLocation where) const {
    const std::optional<std::string> value = text(name);
    if (!value) {
        // The empty inner optional means absent, which a caller can tell from an explicit false.
        return std::optional<bool>{};
    }
    const std::string_view found = *value;
    constexpr std::array<std::string_view, 4> ON{"1", "true", "yes", "on"};
    constexpr std::array<std::string_view, 5> OFF{"", "0", "false", "no", "off"};
    for (const std::string_view word : ON) {
        if (same_ignoring_case(found, word)) {
            return std::optional<bool>{true};
        }
    }
    for (const std::string_view word : OFF) {
        if (same_ignoring_case(found, word)) {
            return std::optional<bool>{false};
        }
    }
    return refused_value(name, found,
                         "expected 1, true, yes or on, or 0, false, no, off or nothing", where);
}

namespace {

bool names_one_of(std::string_view entry, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::size_t length = std::strlen(name);
        // The '=' check keeps leaving out "TERM" from also dropping "TERMINFO=...". The size check
        // before it makes `entry[length]` a valid index.
        if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> Environment::entries_except(
    std::initializer_list<const char*> left_out) const {
    std::vector<std::string> entries;
    if (fixed_ == nullptr) {
        // `environ` itself can be null, for instance after clearenv.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!names_one_of(*entry, left_out)) {
                entries.emplace_back(*entry);
            }
        }
        return entries;
    }
    // The map yields its entries sorted by name.
    for (const auto& [name, value] : *fixed_) {
        std::string entry = name;
        entry += '=';
        entry += value;
        if (!names_one_of(entry, left_out)) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

MalformedVariable refused_value(const char* name, std::string_view value, std::string_view expected,
                                SourceLocation where) {
    return MalformedVariable{
        "invalid value " + quoted(value) + " for " + name + ": " + std::string(expected), where,
        /*composed=*/true};
}

}  // namespace tarnwick::runner
