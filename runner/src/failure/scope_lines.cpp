#include "failure/scope_lines.hpp"

#include <cxxabi.h>

#include <string_view>
#include <vector>

#include "tarnwick/runner/scope.hpp"

namespace tarnwick::runner {

namespace detail {

// Per thread: a scope is seen only by failures on the thread that opened it.
constinit thread_local const ScopeLink* t_innermost_scope = nullptr;
constinit thread_local bool t_left_scopes_stale = false;

}  // namespace detail

namespace {

using detail::ScopeLink;

// What the exception leaving scopes now has kept of them, and the scope it leaves next if it
// leaves more: scopes close innermost first, each the outer of the one before.
thread_local std::string t_left_lines;
constinit thread_local const ScopeLink* t_left_next = nullptr;
constinit thread_local bool t_left_any = false;
// A scope's rendering that fails would otherwise add the scopes to its own failure, and so on.
constinit thread_local bool t_writing_scopes = false;

void forget_left_scopes() {
    t_left_lines.clear();
    t_left_any = false;
    t_left_next = nullptr;
}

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

std::string take_left_scopes() {
    std::string lines;
    // Lines of an earlier exception, which a check caught, belong to no exception now.
    if (t_left_any && !detail::t_left_scopes_stale && t_left_next == detail::t_innermost_scope) {
        lines = std::move(t_left_lines);
    }
    forget_left_scopes();
    return lines;
}

namespace detail {

void keep_left_scope(const ScopeLink& scope) noexcept {
    if (t_writing_scopes) {
        return;
    }
    if (t_left_scopes_stale || (t_left_any && &scope != t_left_next)) {
        forget_left_scopes();
    }
    t_left_scopes_stale = false;
    t_writing_scopes = true;
    try {
        std::string line;
        append_line(line, scope);
        t_left_lines.insert(0, line);
    } catch (const abi::__forced_unwind&) {
        // Cannot happen while an exception is already unwinding; nothing to let through.
    } catch (...) {
        // A rendering that throws leaves the reason without this scope's line.
    }
    t_writing_scopes = false;
    t_left_next = scope.outer;
    t_left_any = true;
}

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
