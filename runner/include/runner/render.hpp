#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace runner {

// Diagnostic rendering of values, as failure messages show them.

void render_unsigned(std::string& out, std::uint64_t value);
// Decimal with a "-" for negative values; lets checks compare plain int expressions.
void render_signed(std::string& out, std::int64_t value);
// Shortest round-trip digits in the value's own precision; decimal form, or exponential form
// below 1e-4 and from 1e16 on.
void render_float(std::string& out, float value);
void render_float(std::string& out, double value);
// A text between double quotes, with escapes for quotes, backslashes, control and other
// non-printable characters.
void render_text(std::string& out, std::string_view text);

inline std::string quoted(std::string_view text) {
    std::string out;
    render_text(out, text);
    return out;
}

// Records opt into the struct form "Name { field: value, ... }" by naming themselves with
// `debug_name` and walking their fields in declaration order with `for_each_field`.
template <class T>
concept DebugRecord = requires(const T& t) {
    { T::debug_name } -> std::convertible_to<std::string_view>;
    t.for_each_field([](std::string_view, const auto&) {});
};

inline void render_value(std::string& out, std::uint32_t v) {
    render_unsigned(out, v);
}
inline void render_value(std::string& out, std::uint64_t v) {
    render_unsigned(out, v);
}
inline void render_value(std::string& out, unsigned long long v) {
    render_unsigned(out, v);
}
inline void render_value(std::string& out, int v) {
    render_signed(out, v);
}
inline void render_value(std::string& out, long v) {
    render_signed(out, v);
}
inline void render_value(std::string& out, long long v) {
    render_signed(out, v);
}
inline void render_value(std::string& out, float v) {
    render_float(out, v);
}
inline void render_value(std::string& out, double v) {
    render_float(out, v);
}
inline void render_value(std::string& out, std::string_view v) {
    render_text(out, v);
}
inline void render_value(std::string& out, const std::string& v) {
    render_text(out, v);
}
inline void render_value(std::string& out, const char* v) {
    render_text(out, v);
}

template <DebugRecord T>
void render_value(std::string& out, const T& record) {
    out += T::debug_name;
    out += " { ";
    bool first = true;
    record.for_each_field([&](std::string_view name, const auto& field) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += name;
        out += ": ";
        render_value(out, field);
    });
    out += " }";
}

template <class T>
std::string render(const T& value) {
    std::string out;
    render_value(out, value);
    return out;
}

}  // namespace runner
