// Renders arbitrary bit patterns of 32-bit and 64-bit floats and checks each text against what
// a failure message promises its reader: it reads back as exactly the same value in the value's
// own width, it uses the exponential form exactly for nonzero magnitudes below 1e-4 or from 1e16
// on, its layout is well formed, and no shorter digit sequence would have read back.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_target.hpp"
#include "tarnwick/runner/render.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "float rendering: %s: \"%.*s\"\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

template <class F>
bool reads_back_as(std::string_view text, F value) {
    F parsed{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    return std::memcmp(&parsed, &value, sizeof value) == 0;
}

// The significant digits d1...dn (d1 and dn not zero) and the exponent k with value
// 0.d1...dn x 10^k, read off the rendered magnitude.
struct Digits {
    std::string digits;
    long k = 0;
};

// Adds one unit in the last place of a digit string; may grow by a digit ("99" -> "100").
std::string increment(std::string digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// 0.d1...dn x 10^k as a text from_chars reads.
std::string scientific_text(const std::string& digits, long k) {
    return "0." + digits + "e" + std::to_string(k);
}

template <class F>
void check(F value, F small, F large) {
    std::string out;
    tarnwick::runner::render_float(out, value);
    const std::string_view text(out);

    if (std::isnan(value)) {
        if (text != "NaN") {
            fail("NaN not rendered as NaN", text);
        }
        return;
    }
    const bool negative = std::signbit(value);
    if (negative != text.starts_with('-')) {
        fail("sign does not follow the sign bit", text);
    }
    const std::string_view body = negative ? text.substr(1) : text;
    if (std::isinf(value)) {
        if (body != "inf") {
            fail("infinity not rendered as inf", text);
        }
        return;
    }
    if (!reads_back_as(text, value)) {
        fail("does not read back as the same value in its own width", text);
    }

    const F magnitude = std::fabs(value);
    const bool exponential = magnitude != 0 && (magnitude < small || magnitude >= large);
    const std::size_t e_at = body.find('e');
    if (exponential != (e_at != std::string_view::npos)) {
        fail(exponential ? "decimal form where the exponential form belongs"
                         : "exponential form where the decimal form belongs",
             text);
    }

    Digits d;
    if (exponential) {
        // d1[.d2...dn]e[-]N, with no "+" and no leading zeros in N.
        const std::string_view mantissa = body.substr(0, e_at);
        std::string_view exponent = body.substr(e_at + 1);
        const bool exponent_negative = exponent.starts_with('-');
        if (exponent_negative) {
            exponent.remove_prefix(1);
        }
        if (!all_digits(exponent) || (exponent.size() > 1 && exponent.front() == '0') ||
            (exponent_negative && exponent == "0")) {
            fail("malformed exponent", text);
        }
        if (mantissa.empty() || !is_digit(mantissa[0]) || mantissa[0] == '0') {
            fail("mantissa does not start with a nonzero digit", text);
        }
        d.digits = mantissa.substr(0, 1);
        if (mantissa.size() > 1) {
            if (mantissa[1] != '.' || !all_digits(mantissa.substr(2))) {
                fail("malformed mantissa", text);
            }
            d.digits += mantissa.substr(2);
        }
        if (d.digits.size() > 1 && d.digits.back() == '0') {
            fail("trailing zero in the mantissa", text);
        }
        d.k =
            std::strtol(std::string(exponent).c_str(), nullptr, 10) * (exponent_negative ? -1 : 1) +
            1;
    } else {
        // Digits, ".", digits; an integral value ends in ".0".
        const std::size_t dot = body.find('.');
        if (dot == std::string_view::npos || !all_digits(body.substr(0, dot)) ||
            !all_digits(body.substr(dot + 1))) {
            fail("malformed decimal form", text);
        }
        const std::string_view whole = body.substr(0, dot);
        const std::string_view fraction = body.substr(dot + 1);
        if (whole.size() > 1 && whole.front() == '0') {
            fail("leading zero before the point", text);
        }
        if (fraction.size() > 1 && fraction.back() == '0') {
            fail("trailing zero after the point", text);
        }
        if (magnitude == 0) {
            if (body != "0.0") {
                fail("zero not rendered as 0.0", text);
            }
            return;
        }
        std::string all = std::string(whole) + std::string(fraction);
        long k = static_cast<long>(whole.size());
        const std::size_t first = all.find_first_not_of('0');
        k -= static_cast<long>(first);
        all.erase(0, first);
        all.erase(all.find_last_not_of('0') + 1);
        d.digits = all;
        d.k = k;
    }

    // Shortest: if any sequence of n-1 or fewer digits read back as the value, so would one of
    // the two (n-1)-digit neighbours of the value, since the values that read back form an
    // interval around it.
    const std::size_t n = d.digits.size();
    if (n >= 2) {
        const std::string below = d.digits.substr(0, n - 1);
        const long k_short = d.k;
        if (reads_back_as<F>(scientific_text(below, k_short), magnitude) ||
            reads_back_as<F>(scientific_text(increment(below), k_short), magnitude)) {
            fail("a shorter digit sequence reads back as the same value", text);
        }
    }
}

template <class F, class Bits>
F from_bits(const std::uint8_t* data, std::size_t size) {
    Bits bits = 0;
    std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
    F value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The thresholds in each width: the nearest floats of that width to 1e-4 and 1e16, spelled
    // out as bits so that the oracle does not lean on the same literals as the rendering.
    const float small32 = std::bit_cast<float>(std::uint32_t{0x38D1B717});
    const float large32 = std::bit_cast<float>(std::uint32_t{0x5A0E1BCA});
    const double small64 = std::bit_cast<double>(std::uint64_t{0x3F1A36E2EB1C432D});
    const double large64 = std::bit_cast<double>(std::uint64_t{0x4341C37937E08000});
    check<float>(from_bits<float, std::uint32_t>(data, size), small32, large32);
    check<double>(from_bits<double, std::uint64_t>(data, size), small64, large64);
    // The same bytes from the other end reach the high bits of a double with short inputs too.
    if (size > 8) {
        check<double>(from_bits<double, std::uint64_t>(data + size - 8, 8), small64, large64);
        check<float>(from_bits<float, std::uint32_t>(data + size - 4, 4), small32, large32);
    }
    return 0;
}
