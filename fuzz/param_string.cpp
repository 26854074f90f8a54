// Expands arbitrary capability bytes with arbitrary parameters. A terminal description is data
// from the user's machine, so no template may stop the program; beyond that the expansion must
// be a pure function of its inputs with the error texts the colour writes may carry.
//
// Input: a parameter count byte, nine 32-bit little-endian parameters, then the capability.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "term/param_string.hpp"

namespace {

constexpr std::size_t HEADER = 1 + 9 * 4;

[[noreturn]] void fail(const char* what, std::string_view capability) {
    std::fprintf(stderr, "expansion: %s (capability of %zu bytes)\n", what, capability.size());
    std::abort();
}

bool same(const tarnwick::runner::Expansion& a, const tarnwick::runner::Expansion& b) {
    return a.bytes == b.bytes && a.error == b.error;
}

bool known_error(const std::string& text) {
    static constexpr std::array<std::string_view, 12> FIXED = {
        "stack is empty",
        "bad param number",
        "bad variable name in %P",
        "bad variable name in %g",
        "malformed character constant",
        "int constant too large",
        "bad int constant",
        "a non-str was used with %l",
        "invalid format specifier",
        "non-number on stack with %s",
        "format width overflow",
        "format precision overflow",
    };
    for (const std::string_view fixed : FIXED) {
        if (text == fixed) {
            return true;
        }
    }
    // The offending byte follows, read as a code point: one or two bytes of UTF-8.
    constexpr std::string_view UNRECOGNIZED = "unrecognized format option ";
    return text.starts_with(UNRECOGNIZED) && text.size() > UNRECOGNIZED.size() &&
           text.size() <= UNRECOGNIZED.size() + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < HEADER) {
        return 0;
    }
    // Up to ten parameters passed: a tenth exists only to be ignored.
    const std::size_t passed = data[0] % 11;
    std::array<std::int32_t, 10> parameters{};
    for (std::size_t i = 0; i < 9; ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            bits |= static_cast<std::uint32_t>(data[1 + 4 * i + b]) << (8 * b);
        }
        parameters[i] = static_cast<std::int32_t>(bits);
    }
    parameters[9] = parameters[0] ^ parameters[8];
    const std::string_view capability(reinterpret_cast<const char*>(data + HEADER), size - HEADER);
    const std::span<const std::int32_t> given(parameters.data(), passed);

    const tarnwick::runner::Expansion first =
        tarnwick::runner::expand_capability(capability, given);

    // Fresh variables and parameters every time: the same call gives the same result.
    if (!same(first, tarnwick::runner::expand_capability(capability, given))) {
        fail("a second expansion differs from the first", capability);
    }
    if (first.error) {
        if (!first.bytes.empty()) {
            fail("an expansion error still produced bytes", capability);
        }
        if (!known_error(*first.error)) {
            fail("unknown error text", capability);
        }
    }

    // Parameters not passed are 0; any beyond nine are ignored.
    std::array<std::int32_t, 9> padded{};
    std::memcpy(padded.data(), parameters.data(), std::min<std::size_t>(passed, 9) * 4);
    if (!same(first, tarnwick::runner::expand_capability(capability, padded))) {
        fail("missing parameters are not 0, or a tenth was used", capability);
    }

    // A template without "%" is sent as it is.
    if (capability.find('%') == std::string_view::npos &&
        (first.error || first.bytes != capability)) {
        fail("a template without operators was changed", capability);
    }

    // Plain bytes before a template are copied and change nothing after them.
    const std::string prefixed = "\x1b[" + std::string(capability);
    const tarnwick::runner::Expansion with_prefix =
        tarnwick::runner::expand_capability(prefixed, given);
    if (with_prefix.error != first.error ||
        (!first.error && with_prefix.bytes != "\x1b[" + first.bytes)) {
        fail("a plain prefix changed the expansion", capability);
    }
    return 0;
}
