/*
 * Trims blanks, writes doubles in fixed notation, and checks or repairs UTF-8. The UTF-8 code
 * rests on utf8_step, which judges the one sequence at the start of its input. The validity check
 * and the lossy conversion let byte_scan pass over ASCII, call utf8_step where a non-ASCII byte
 * stands, and go on by the length it reports.
 */
#include "base/text.hpp"

#include <cstdint>

#include "base/byte_scan.hpp"

namespace tarnwick::runner {

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank exists here, so the search from the back finds one too: " ab " gives first 1 and
    // last 2, a length of 2.
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string fixed_text(double value, std::optional<int> decimals) {
    // Wide enough for the largest double written out in full.
    char buf[512];
    const auto result =
        decimals ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, *decimals)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, result.ptr);
}

Utf8Step utf8_step(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        return {1, c, true};
    }
    std::size_t need;
    // The second byte's range depends on the lead: it shuts out overlong forms after E0 and F0,
    // surrogates after ED, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) {
            lo = 0xA0;
        } else if (c == 0xED) {
            hi = 0x9F;
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) {
            lo = 0x90;
        } else if (c == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return {1, REPLACEMENT_CODE_POINT, false};
    }
    // The mask keeps the lead's payload bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    char32_t cp = c & (0x7F >> need);
    for (std::size_t i = 1; i < need; ++i) {
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
        // Text cut off inside a sequence ends here too: E2 82 at the end yields one invalid step
        // of length 2.
        if (i >= s.size() || b(i) < l || b(i) > h) {
            // The maximal prefix of a valid sequence is what one U+FFFD stands for.
            return {i, REPLACEMENT_CODE_POINT, false};
        }
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    return {need, cp, true};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0;;) {
        at = byte_scan::find_marked(bytes, at, byte_scan::non_ascii);
        if (at == bytes.size()) {
            return true;
        }
        const Utf8Step step = utf8_step(bytes.substr(at));
        if (!step.valid) {
            return false;
        }
        at += step.length;
    }
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    for (std::size_t at = 0;;) {
        const std::size_t next = byte_scan::find_marked(bytes, at, byte_scan::non_ascii);
        // utf8_step needs at least one byte, so the end gets a default step, whose false `valid`
        // stops the run at `next`.
        const Utf8Step step = next == bytes.size() ? Utf8Step{} : utf8_step(bytes.substr(next));
        // A valid sequence joins the run that is copied whole.
        const std::size_t run_end = step.valid ? next + step.length : next;
        out.append(bytes, at, run_end - at);
        if (next == bytes.size()) {
            return;
        }
        if (!step.valid) {
            out += REPLACEMENT_CHARACTER;
        }
        at = next + step.length;
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

}  // namespace tarnwick::runner
