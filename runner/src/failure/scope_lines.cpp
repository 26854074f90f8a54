#include "failure/scope_lines.hpp"

#include <string_view>
#include <vector>

#include "tarnwick/runner/scope.hpp"

namespace tarnwick::runner {

namespace detail {

// Per thread: a scope is seen only by failures on the thread that opened it.
constinit thread_local const ScopeLink* t_innermost_scope = nullptr;

}  // namespace detail

namespace {

using detail::ScopeLink;

// The lines of the scopes open when this thread last threw, and the object it threw: an
// exception that reaches a check's boundary takes them if it is that object.
thread_local std::string t_thrown_lines;
constinit thread_local const void* t_thrown_object = nullptr;
// A scope's rendering that fails would otherwise add the scopes to its own failure, and so on.
constinit thread_local bool t_writing_scopes = false;

void append_line(std::string& out, const ScopeLink& scope) {
    out += "\n  with: ";
    scope.write(scope, out);
}

}  // namespace

void append_open_scopes(std::string& message) {
    if (detail::t_innermost_scope == nullptr || t_writing_scopes) {
        return;
    }
    t_writing_scopes = true;
    std::vector<const ScopeLink*> open;
    for (const ScopeLink* scope = detail::t_innermost_scope; scope != nullptr;
         scope = scope->outer) {
        open.push_back(scope);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        append_line(message, **it);
    }
    t_writing_scopes = false;
}

void forget_thrown_scopes() {
    // The lines count only beside their object, and the next throw writes them afresh: leaving
    // the text alone spares a check's thread the set-up of a thread-local it would not use.
    t_thrown_object = nullptr;
}

std::string take_thrown_scopes(const void* object) {
    std::string lines;
    if (object != nullptr && object == t_thrown_object) {
        lines = std::move(t_thrown_lines);
        t_thrown_lines.clear();
    }
    forget_thrown_scopes();
    return lines;
}

void note_throw(const void* object) noexcept {
    // A throw outside scopes leaves nothing to carry: its object is forgotten, so that lines
    // written for an earlier object that had the same address are not taken for its own.
    if (detail::t_innermost_scope == nullptr || t_writing_scopes) {
        t_thrown_object = nullptr;
        return;
    }
    t_thrown_object = object;
    t_thrown_lines.clear();
    try {
        append_open_scopes(t_thrown_lines);
    } catch (...) {
        // A rendering that throws leaves the reason without the scopes.
        t_writing_scopes = false;
        t_thrown_lines.clear();
    }
}

namespace detail {

void append_capture_name(std::string& out, std::string_view written, std::size_t index,
                         std::size_t count) {
    // The expressions as the preprocessor split them, which is where the C++ parse splits
    // them too, except inside template brackets.
    std::vector<std::string_view> names;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            names.push_back(written.substr(start, i - start));
            start = i + 1;
        }
    }
    names.push_back(written.substr(start));
    const auto trimmed = [](std::string_view name) {
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        return name;
    };
    if (index > 0) {
        out += ", ";
    }
    if (names.size() == count) {
        out += trimmed(names[index]);
        out += " := ";
    } else if (index == 0) {
        out += trimmed(written);
        out += " := ";
    }
}

}  // namespace detail

}  // namespace tarnwick::runner
