#include "tarnwick/runner/render.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/byte_scan.hpp"
#include "base/char_classes.hpp"
#include "base/text.hpp"

namespace tarnwick::runner {

void render_unsigned(std::string& out, std::uint64_t value) {
    out.append(IntegerText(value).view());
}

void render_signed(std::string& out, std::int64_t value) {
    out.append(IntegerText(value).view());
}

namespace {

// `small` and `large` are the exponential-form thresholds in the value's own precision, so that
// a 32-bit value is judged as 32-bit.
template <class F>
void render_float_in(std::string& out, F value, F small, F large) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::signbit(value)) {
        out += '-';
    }
    const F magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        out += "inf";
        return;
    }
    if (magnitude == 0) {
        out += "0.0";
        return;
    }

    // Shortest round-trip digits come from to_chars in scientific form, "d[.ddd]e±XX"; the
    // layout is ours.
    char buf[64];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (const char ch : sci.substr(0, e_at)) {
        if (ch != '.') {
            digits += ch;
        }
    }
    std::string_view exp_text = sci.substr(e_at + 1);
    if (exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const auto n = static_cast<long>(digits.size());
    // The value is 0.d1...dn x 10^k.
    const long k = exponent + 1L;

    if (magnitude < small || magnitude >= large) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(k - 1);
        return;
    }
    if (k <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += digits;
    } else if (k < n) {
        out.append(digits, 0, static_cast<std::size_t>(k));
        out += '.';
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        out += digits;
        out.append(static_cast<std::size_t>(k - n), '0');
        out += ".0";
    }
}

void append_hex_escape(std::string& out, char32_t cp) {
    out += "\\u{";
    out.append(IntegerText(static_cast<std::uint32_t>(cp), 16).view());
    out += '}';
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    char bytes[4];
    std::size_t len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    for (std::size_t j = len - 1; j > 0; --j) {
        bytes[j] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    constexpr unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    bytes[0] = static_cast<char>(LEAD[len] | cp);
    out.append(bytes, len);
}

// Appends one character as quoted values show it: the common escapes, the quote that delimits
// the value escaped, and characters that draw nothing recognisable by their code point.
void append_escaped(std::string& out, char32_t cp, char32_t delimiter) {
    switch (cp) {
        case U'\0':
            out += "\\0";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\\':
            out += "\\\\";
            return;
        default:
            break;
    }
    if (cp == delimiter) {
        out += '\\';
        out += static_cast<char>(cp);
        return;
    }
    // A combining mark written bare would fuse with the quote or escape before it, so it is
    // shown by its code point like the characters that draw nothing recognisable. A character
    // value may also be no code point at all (a surrogate half, or beyond U+10FFFF).
    const bool code_point = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!code_point || !is_printable(cp) || (cp > 0x2FF && is_grapheme_extend(cp))) {
        append_hex_escape(out, cp);
        return;
    }
    append_utf8(out, cp);
}

}  // namespace

void render_float(std::string& out, float value) {
    render_float_in(out, value, 1e-4f, 1e16f);
}

void render_float(std::string& out, double value) {
    render_float_in(out, value, 1e-4, 1e16);
}

void render_text(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (std::size_t at = 0;;) {
        // Printable ASCII, the bulk of any message, is copied in whole runs.
        const std::size_t next = byte_scan::find_marked(text, at, [](byte_scan::Block bytes) {
            using namespace byte_scan;
            return either(control(bytes), equal(bytes, '"'), equal(bytes, '\\'),
                          equal(bytes, '\x7F'), non_ascii(bytes));
        });
        out.append(text, at, next - at);
        if (next == text.size()) {
            break;
        }
        // Bytes that are not valid UTF-8 are shown as the lossy conversion shows them, each bad
        // sequence as U+FFFD.
        const Utf8Step step = utf8_step(text.substr(next));
        at = next + step.length;
        if (step.valid) {
            append_escaped(out, step.code_point, U'"');
        } else {
            out += REPLACEMENT_CHARACTER;
        }
    }
    out += '"';
}

void render_character(std::string& out, char32_t character) {
    out += '\'';
    append_escaped(out, character, U'\'');
    out += '\'';
}

void render_char_byte(std::string& out, char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
        render_character(out, value);
        return;
    }
    constexpr std::string_view DIGITS = "0123456789abcdef";
    out += "'\\x";
    out += DIGITS[value >> 4];
    out += DIGITS[value & 0xF];
    out += '\'';
}

void render_address(std::string& out, std::uintptr_t address) {
    if (address == 0) {
        out += "nullptr";
        return;
    }
    out += "0x";
    out.append(IntegerText(address, 16).view());
}

}  // namespace tarnwick::runner
