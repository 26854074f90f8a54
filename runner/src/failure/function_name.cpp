#include "failure/function_name.hpp"

#include <cstdlib>
#include <cstring>

namespace tarnwick::runner {

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string short_function_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    std::size_t angle_depth = 0;
    // Where the function's own qualified name starts in `out`: a template function's demangled
    // name begins with its return type, which the short form leaves out.
    std::size_t name_start = 0;
    bool parameters_seen = false;
    const auto at = [&](std::string_view text) { return name.substr(i).starts_with(text); };
    const auto take_group = [&](char open, char close, bool keep) {
        std::size_t depth = 0;
        do {
            const char c = name[i++];
            if (keep) {
                out += c;
            }
            if (c == open) {
                ++depth;
            } else if (c == close) {
                --depth;
            }
        } while (i < name.size() && depth > 0);
    };

    while (i < name.size()) {
        if (at(" [clone ")) {
            break;
        }
        const char c = name[i];
        if (at("operator") && (i == 0 || !is_identifier_char(name[i - 1])) &&
            (i + 8 == name.size() || !is_identifier_char(name[i + 8]))) {
            out += "operator";
            i += 8;
            if (at("()") || at("[]")) {
                out += name.substr(i, 2);
                i += 2;
            } else if (at(" ")) {
                // new, delete and conversions: the operator's name runs up to its parameters.
                while (i < name.size() && name[i] != '(') {
                    out += name[i++];
                }
            } else {
                while (i < name.size() && std::strchr("+-*/%^&|~!=<>,", name[i]) != nullptr) {
                    out += name[i++];
                }
                if (at(" <")) {
                    ++i;  // "operator< <T>": the space only keeps the two apart
                }
            }
            continue;
        }
        if (c == '(') {
            if (at("(anonymous namespace)")) {
                out += "(anonymous namespace)";
                i += 21;
            } else if (angle_depth > 0) {
                take_group('(', ')', true);
            } else {
                take_group('(', ')', false);
                // Qualifiers of the function itself (const, &, noexcept) up to the next scope.
                while (i < name.size() && !at("::") && !at(" [clone ")) {
                    ++i;
                }
                if (!parameters_seen) {
                    out.erase(0, name_start);
                    parameters_seen = true;
                }
            }
            continue;
        }
        if (c == '{') {
            take_group('{', '}', true);  // {lambda(int)#1}: its parameters name it
            continue;
        }
        if (c == '<') {
            ++angle_depth;
        } else if (c == '>' && angle_depth > 0) {
            --angle_depth;
        }
        out += c;
        ++i;
        if (c == ' ' && angle_depth == 0 && !parameters_seen) {
            name_start = out.size();
        }
    }
    return out;
}

}  // namespace tarnwick::runner
